#pragma once

#include "Engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dsp
{

    /** The largest magnitude in the first numChannels channels; a NaN is passed
        over (the meters read what finite audio there is). Four running peaks
        side by side, in one vector register: one after another, each waited
        on the last, and the largest is the same in whatever order it is found.
    */
    inline float peakOf (const float* const* audio, int numChannels, int numFrames) noexcept
    {
        using Lanes = float __attribute__ ((vector_size (16)));
        Lanes peaks {};
        float peak = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* x = audio[ch];
            int i = 0;

            for (; i + 4 <= numFrames; i += 4)
            {
                Lanes v;
                std::memcpy (&v, x + i, sizeof (v));
                const Lanes magnitude = v < 0.0f ? -v : v;
                peaks = peaks < magnitude ? magnitude : peaks;
            }

            for (; i < numFrames; ++i)
                peak = std::max (peak, std::abs (x[i]));
        }

        return std::max ({ peak, peaks[0], peaks[1], peaks[2], peaks[3] });
    }

    /** A block's peaks: of the input before the engine, of the output after it. */
    struct BlockPeaks
    {
        float input = 0.0f, output = 0.0f;
    };

    /** One block as every format plays it: the input's peak, the engine in
        place, the output's peak (the input's again when the engine left the
        audio untouched).
    */
    inline BlockPeaks processMetered (Engine& engine, float* const* audio, int numChannels, int numFrames, const Settings& settings) noexcept
    {
        BlockPeaks peaks;
        peaks.input = peakOf (audio, numChannels, numFrames);
        peaks.output = engine.process (audio, numChannels, numFrames, settings) ? peakOf (audio, numChannels, numFrames) : peaks.input;
        return peaks;
    }

} // namespace dsp
