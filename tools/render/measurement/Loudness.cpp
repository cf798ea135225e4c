/*
 * Measures integrated loudness and true peak with libebur128, interleaving each block of planar
 * audio before feeding it in. The measures to take are passed as flags. When true peak is
 * measured, the meter can also count frames lying in millisecond chunks whose true peak exceeds
 * 1.0. summary reads the results. A failed init leaves state null, and then add does nothing and
 * summary returns defaults.
 */
#include "Loudness.h"

#include <ebur128.h>

#include <algorithm>

// millisecond is one millisecond in frames, at least 1: 44 at 44.1 kHz, 48 at 48 kHz. Overs are
// counted only when true peak is also measured, because they come from true-peak readings.
LoudnessMeter::LoudnessMeter (int numChannels, double sampleRate, int measuresToTake, bool countOvers)
    : channels (numChannels), measures (measuresToTake), rate (sampleRate),
      millisecond (std::max (1, (int) std::lround (sampleRate / 1000.0))),
      countingOvers (countOvers && (measuresToTake & truePeak) != 0)
{
    int mode = 0;

    if ((measures & integrated) != 0)
        mode |= EBUR128_MODE_I;
    if ((measures & truePeak) != 0)
        mode |= EBUR128_MODE_TRUE_PEAK;

    state = ebur128_init ((unsigned int) channels, (unsigned long) std::lround (sampleRate), mode);

    // A mono file is played on both speakers; R 128 weights it as one channel.
    if (state != nullptr && channels == 1)
        ebur128_set_channel (state, 0, EBUR128_DUAL_MONO);
}

LoudnessMeter::~LoudnessMeter()
{
    if (state != nullptr)
        ebur128_destroy (&state);
}

void LoudnessMeter::add (const float* const* data, int numSamples)
{
    if (state == nullptr || numSamples <= 0)
        return;

    // The buffer is reused between calls and only resized to fit the block.
    interleaved.resize ((size_t) numSamples * (size_t) channels);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            interleaved[(size_t) (i * channels + ch)] = data[ch][i];

    if (! countingOvers)
    {
        feed (interleaved.data(), numSamples);
        return;
    }

    // One millisecond at a time, so each over is counted where it happens.
    for (int start = 0; start < numSamples; start += millisecond)
    {
        const auto count = std::min (millisecond, numSamples - start);
        feed (interleaved.data() + (size_t) (start * channels), count);

        auto loudest = 0.0;

        for (int ch = 0; ch < channels; ++ch)
        {
            double peak = 0.0;
            // The previous true peak covers only the frames of the last feed, so it is this
            // chunk's peak.
            ebur128_prev_true_peak (state, (unsigned int) ch, &peak);
            loudest = std::max (loudest, peak);
        }

        // A whole chunk counts when any channel exceeds 1.0. At 48 kHz, a single over adds 48
        // frames.
        overFrames += loudest > 1.0 ? count : 0;
    }
}

void LoudnessMeter::feed (const float* frames, int numFrames)
{
    ebur128_add_frames_float (state, frames, (size_t) numFrames);
}

LoudnessSummary LoudnessMeter::summary() const
{
    LoudnessSummary result;

    if (state == nullptr)
        return result;

    if ((measures & integrated) != 0)
    {
        double lufs = -HUGE_VAL;

        // Only a finite loudness is kept, so silence or too short a signal leaves the default
        // integrated value in place.
        if (ebur128_loudness_global (state, &lufs) == EBUR128_SUCCESS && std::isfinite (lufs))
            result.integratedLufs = lufs;
    }

    if ((measures & truePeak) != 0)
    {
        auto loudest = 0.0;

        for (int ch = 0; ch < channels; ++ch)
        {
            double peak = 0.0;
            ebur128_true_peak (state, (unsigned int) ch, &peak);
            loudest = std::max (loudest, peak);
        }

        // The highest true peak of any channel, in dB. It is -inf when every channel's true peak
        // stayed at zero.
        result.truePeakDb = loudest > 0.0 ? 20.0 * std::log10 (loudest) : -INFINITY;
    }

    return result;
}
