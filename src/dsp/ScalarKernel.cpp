/*
 * Adds a saturated high band onto a chunk's audio in place, in plain C++ that any CPU runs. The
 * host-rate path high-passes each sample, drives it through the anti-aliased tanh, DC-blocks the
 * result and mixes it in. The oversampled path writes the high band into the oversampler's first
 * line, lets runOversampledBand raise it, saturate it and bring it back down, then DC-blocks and
 * mixes at the host's rate.
 */
#include "Chunk.h"
#include "Kernels.h"
#include "OversamplingPasses.h"

namespace dsp
{

    void processChunkScalar (const Chunk* start, const Chunk*, KernelScratch&) noexcept
    {
        // A null start leaves the audio untouched.
        if (start == nullptr)
            return;

        const auto& chunk = *start;
        // Subtracted from every shaped sample, so that silence at the shaper's rest point gives
        // exactly zero wet.
        const auto tanhBias = std::tanh (runtimeBias());

        for (int i = 0; i < chunk.numFrames; ++i)
        {
            // When the drive is not moving, only drive[0] is read.
            const auto drive = chunk.driveMoving ? chunk.drive[i] : chunk.drive[0];
            // Worked per frame: at 100 % the drive is 24 and the gain 1 / tanh (24), very nearly
            // 1.
            const auto gain = makeUpGain (drive);

            for (int ch = 0; ch < chunk.numChannels; ++ch)
            {
                auto& state = chunk.channels[ch];
                auto& sample = chunk.audio[ch][i];

                // The high band, rounded to the audio's precision.
                const auto band = (float) state.highPass.process (chunk.highPass, (double) sample);

                // u = x d + bias;  wet = (1 / tanh d) (ADAA tanh (u) - tanh (bias))
                const auto u = (double) band * (double) drive + shaperBias;
                // The shaper's history advances one step per call, so each channel's samples must
                // come in time order.
                const auto shaped = (float) (antiAliasedTanh (state.shaper, u) - tanhBias);
                const auto wet = gain * shaped;

                // AC coupling: the bias leaves an offset that the dry signal must not get.
                const auto coupled = (float) state.dcBlocker.process (chunk.dcPole, (double) wet);
                sample = sample + chunk.wetGain[i] * coupled;
            }
        }
    }

    void processOversampledChunkScalar (const Chunk& chunk, const float* const* input, Oversampler& os, KernelScratch& scratch) noexcept
    {
        const auto n = chunk.numFrames;
        const auto tanhBias = std::tanh (runtimeBias());

        // The high band at the host's rate, rounded to the audio's precision.
        for (int ch = 0; ch < chunk.numChannels; ++ch)
        {
            auto* band = os.channels[(std::size_t) ch].upInput (0);

            for (int i = 0; i < n; ++i)
                band[i] = (float) chunk.channels[ch].highPass.process (chunk.highPass, (double) input[ch][i]);
        }

        // The host-rate wet signal of each channel, which the last downsample pass writes.
        float* wet[maxChannels] { scratch.wet[0][0], scratch.wet[0][1] };
        const auto shift = numStages (os.choice);

        runOversampledBand (os, chunk.numChannels, n, wet, [&] (const float* const* band, float* const* out, int count)
                            {
                                for (int t = 0; t < count; ++t)
                                {
                                    // The drive holds for each frame's top-rate samples.
                                    const auto drive = chunk.driveMoving ? chunk.drive[t >> shift] : chunk.drive[0];
                                    const auto gain = makeUpGain (drive);

                                    for (int ch = 0; ch < chunk.numChannels; ++ch)
                                    {
                                        const auto u = (double) band[ch][t] * (double) drive + shaperBias;
                                        // The top-rate history lives in os.topStates, apart from
                                        // the host-rate shaper in chunk.channels.
                                        const auto shaped = (float) (antiAliasedTanh (os.topStates[(std::size_t) ch].shaper, u) - tanhBias);
                                        out[ch][t] = gain * shaped;
                                    }
                                } });

        // Runs only after the band is back down, since runOversampledBand returns all n wet frames
        // at once.
        for (int i = 0; i < n; ++i)
        {
            for (int ch = 0; ch < chunk.numChannels; ++ch)
            {
                auto& sample = chunk.audio[ch][i];
                const auto coupled = (float) chunk.channels[ch].dcBlocker.process (chunk.dcPole, (double) wet[ch][i]);
                sample = sample + chunk.wetGain[i] * coupled;
            }
        }
    }

} // namespace dsp
