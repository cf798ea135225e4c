#pragma once

#include "Chunk.h"
#include "Kernels.h"
#include "Smoothers.h"
#include "model/ParameterTable.h"

#include <array>

namespace dsp
{

    /** The sample rates the engine runs at: every rate a host or a file uses,
        with room on both sides. Beyond them its glides and filter designs are
        not worked out (a ramp's length in frames must fit an int).
    */
    constexpr double lowestSampleRate = 1000.0;
    constexpr double highestSampleRate = 1536000.0;

    /** True for a finite rate the engine runs at (false for NaN, subnormals, inf). */
    constexpr bool isSupportedSampleRate (double rate) noexcept
    {
        return rate >= lowestSampleRate && rate <= highestSampleRate;
    }

    /** The four settings, as plain values; by default the parameters' defaults. */
    struct Settings
    {
        float freqHz = Params::freq.defaultValue;
        float amountPercent = Params::amount.defaultValue;
        float mixPercent = Params::mix.defaultValue;
        bool bypass = Params::bypass.defaultValue >= 0.5f;
    };

    /** The signal path, free of any host: each channel is high-passed at FREQ,
        the band is driven by AMOUNT into an anti-aliased tanh, freed of the DC
        the saturator's bias leaves, and added to the untouched input at MIX.

        Every setting glides over 20 ms: the drive and the mix linearly, FREQ
        evenly in octaves with the filter redesigned every 32 frames while it
        moves, counted from the glide's first frame. Bypass fades the added band
        out over the same time and then leaves the audio untouched, with the
        engine's state kept for when it returns.

        The engine works in chunks of at most 256 frames with its own scratch, so
        it takes blocks of any length and allocates nothing after construction.
        Call prepare() before process(); both belong to one thread at a time.
    */
    class Engine
    {
    public:
        /** An engine running the given kernel (the CPU's best by default). */
        explicit Engine (InstructionSet = getBestInstructionSet()) noexcept;

        /** Resets every state to rest and sets every setting to its value in s
            without a glide: the first block starts at the current settings.
            At a rate it does not run at (see isSupportedSampleRate) the engine
            stays unprepared and the audio passes untouched.
        */
        void prepare (double sampleRate, const Settings& s) noexcept;

        /** Processes numChannels channels (only the first two) of numSamples
            samples in place. New settings start their glides at this block.
            Before prepare() the audio passes untouched. Returns false when the
            audio was left untouched (not prepared, fully bypassed, or empty).
        */
        bool process (float* const* channels, int numChannels, int numSamples, const Settings& s) noexcept;

        InstructionSet getInstructionSet() const noexcept { return instructionSet; }
        bool isPrepared() const noexcept { return prepared; }

    private:
        void setTargets (const Settings&) noexcept;
        void designHighPass (double log2Freq) noexcept;
        bool isBypassed() const noexcept;
        void recoverRunawayState() noexcept;

        InstructionSet instructionSet;
        ChunkKernel kernel;

        bool prepared = false;
        bool bypass = false;
        double sampleRate = 48000.0;
        double dcPole = 0.0;
        BiquadCoefficients highPass;

        LinearRamp<double> log2Freq; // glides in octaves
        LinearRamp<double> glideAtStretchEnd; // the glide as the current design's stretch ends
        int glideFramesLeft = 0; // until the gliding filter's next redesign
        LinearRamp<float> drive;
        LinearRamp<float> wetGain; // mix / 100, or 0 while bypassed

        std::array<ChannelState, maxChannels> channels;
        std::array<float, maxChunkFrames> driveFrames {};
        std::array<std::array<float, maxChunkFrames>, 2> wetGainFrames {}; // by slot
        KernelScratch scratch;
    };

} // namespace dsp
