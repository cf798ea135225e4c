#pragma once

#include "Chunk.h"
#include "DryDelay.h"
#include "Kernels.h"
#include "Oversampler.h"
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

    /** The settings, as plain values; by default the parameters' defaults. */
    struct Settings
    {
        float freqHz = Params::freq.defaultValue;
        float amountPercent = Params::amount.defaultValue;
        float mixPercent = Params::mix.defaultValue;
        bool bypass = Params::bypass.defaultValue >= 0.5f;
        Oversampling oversampling = Oversampling::off;
    };

    /** The signal path, free of any host: each channel is high-passed at FREQ,
        the band is driven by AMOUNT into an anti-aliased tanh, freed of the DC
        the saturator's bias leaves, and added to the untouched input at MIX.

        Every setting glides over 20 ms: the drive and the mix linearly, FREQ
        evenly in octaves with the filter redesigned every 32 frames while it
        moves, counted from the glide's first frame. Bypass fades the added band
        out over the same time and then leaves the audio untouched (delayed by
        the latency, when oversampling), with the engine's state kept for when
        it returns.

        Oversampling runs the saturator at 2, 4 or 8 times the rate, between
        linear-phase filters, and delays the dry signal by the same whole
        number of frames (latencyFrames). A new choice while playing fades the
        added band out, crossfades the dry signal from the old delay to the
        new one, and fades the band back in from the new path at rest: 20 ms
        each.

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

        /** The delay of the output, in frames, at the oversampling last asked for. */
        int getLatencyFrames() const noexcept { return latencyFrames (requestedPath); }

    private:
        void setTargets (const Settings&) noexcept;
        float wetTarget() const noexcept;
        void designHighPass (double log2Freq) noexcept;
        bool isIdle() const noexcept;
        bool isWetSilent() const noexcept;
        void updateTransition() noexcept;
        void startPath() noexcept;
        void crossfadeDry (float* const* audio, int numChannels, int n) noexcept;
        void delayDry (float* const* audio, int numChannels, int n) noexcept;
        void recoverRunawayState() noexcept;

        InstructionSet instructionSet;
        ChunkKernel kernel;
        OversampledKernel oversampledKernel;

        bool prepared = false;
        bool bypass = false;
        float mix = 0.0f; // mix / 100, as last set

        // The path running now, the one asked for, and the crossfade of the
        // dry signal's delay between them.
        Oversampling path = Oversampling::off, requestedPath = Oversampling::off;
        bool crossfading = false;
        int crossfadeFrom = 0;
        LinearRamp<float> crossfade;
        int rampLength = 0;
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
        DryDelay dryDelay;
        Oversampler oversampler;
    };

} // namespace dsp
