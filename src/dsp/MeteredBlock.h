#pragma once

#include "Engine.h"

#include <algorithm>
#include <cmath>

namespace dsp
{

    /** The largest magnitude in the first numChannels channels; a NaN is passed
        over (the meters read what finite audio there is).
    */
    inline float peakOf (const float* const* audio, int numChannels, int numFrames) noexcept
    {
        float peak = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numFrames; ++i)
                peak = std::max (peak, std::abs (audio[ch][i]));

        return peak;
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
