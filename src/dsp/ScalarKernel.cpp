#include "Chunk.h"

namespace dsp
{

    void processChunkScalar (const Chunk* start, const Chunk*, KernelScratch&) noexcept
    {
        if (start == nullptr)
            return;

        const auto& chunk = *start;
        const auto tanhBias = std::tanh (runtimeBias());

        for (int i = 0; i < chunk.numFrames; ++i)
        {
            const auto drive = chunk.driveMoving ? chunk.drive[i] : chunk.drive[0];
            const auto gain = makeUpGain (drive);

            for (int ch = 0; ch < chunk.numChannels; ++ch)
            {
                auto& state = chunk.channels[ch];
                auto& sample = chunk.audio[ch][i];

                // The high band, rounded to the audio's precision.
                const auto band = (float) state.highPass.process (chunk.highPass, (double) sample);

                // u = x d + bias;  wet = (1 / tanh d) (ADAA tanh (u) - tanh (bias))
                const auto u = (double) band * (double) drive + shaperBias;
                const auto shaped = (float) (antiAliasedTanh (state.shaper, u) - tanhBias);
                const auto wet = gain * shaped;

                // AC coupling: the bias leaves an offset that the dry signal must not get.
                const auto coupled = (float) state.dcBlocker.process (chunk.dcPole, (double) wet);
                sample = sample + chunk.wetGain[i] * coupled;
            }
        }
    }

} // namespace dsp
