/*
 * Accumulates level measurements as audio passes. LevelMeter keeps the peak and the sum of squares
 * over all channels. EnergyAboveCorner filters input and output through the plug-in's high-pass
 * and sums the energy of each. EnergyAboveCorner queues input until its output arrives, so samples
 * must go through addInput before addOutput can pair them. gainDb turns the two totals into a
 * ratio in dB.
 */
#include "Levels.h"

#include "dsp/HighPass.h"

#include <algorithm>
#include <cstring>

void LevelMeter::add (const float* const* channels, int numChannels, int numSamples) noexcept
{
    // Four lanes of float peaks and squares at a time; each block's sums go into the double total.
    using Lanes = float __attribute__ ((vector_size (16)));

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* x = channels[ch];
        // Each lane tracks every fourth sample. The lanes are merged after the loop, and the
        // remaining one to three samples are handled one at a time.
        Lanes peaks {}, squares {};
        int i = 0;

        for (; i + 4 <= numSamples; i += 4)
        {
            Lanes v;
            // memcpy loads four floats without requiring the pointer to be 16-byte aligned.
            std::memcpy (&v, x + i, sizeof (v));
            // Vector comparisons select per lane, so this is a branch-free absolute value, and the
            // next line is a per-lane maximum.
            const Lanes magnitude = v < 0.0f ? -v : v;
            peaks = peaks < magnitude ? magnitude : peaks;
            squares += v * v;
        }

        auto blockPeak = std::max ({ peaks[0], peaks[1], peaks[2], peaks[3] });
        auto blockSum = (double) squares[0] + (double) squares[1] + (double) squares[2] + (double) squares[3];

        for (; i < numSamples; ++i)
        {
            blockPeak = std::max (blockPeak, std::abs (x[i]));
            blockSum += (double) x[i] * (double) x[i];
        }

        peakValue = std::max (peakValue, (double) blockPeak);
        sumOfSquares += blockSum;
    }

    // The count covers every channel, so RMS is over all samples. A full-scale constant on one of
    // two channels with silence on the other gives a mean square of 0.5, which is -3.01 dB.
    count += (double) numSamples * numChannels;
}

LevelSummary LevelMeter::summary() const noexcept
{
    const auto toDb = [] (double amplitude)
    { return amplitude > 0.0 ? 20.0 * std::log10 (amplitude) : -INFINITY; };
    return { toDb (peakValue), toDb (count > 0.0 ? std::sqrt (sumOfSquares / count) : 0.0) };
}

// Only the first two channels are measured; any further channels are ignored.
EnergyAboveCorner::EnergyAboveCorner (int numChannels, double cornerHz, double sampleRate)
    : channels (std::min (numChannels, 2)), pendingInput ((size_t) channels)
{
    // The plug-in's own high-pass at its corner (limited as the plug-in limits it).
    const auto design = dsp::designHighPass (cornerHz, sampleRate);
    // Each coefficient is rounded to float and broadcast to all four lanes, so the same filter
    // runs in every lane.
    const auto all = [] (double v)
    { const auto f = (float) v; return Lanes { f, f, f, f }; };

    b0 = all (design.b0);
    b1 = all (design.b1);
    b2 = all (design.b2);
    a1 = all (design.a1);
    a2 = all (design.a2);
}

void EnergyAboveCorner::addInput (const float* const* data, int numSamples)
{
    for (int ch = 0; ch < channels; ++ch)
    {
        auto& queue = pendingInput[(size_t) ch];
        // Appends the new input after the samples still waiting for their output.
        queue.resize (pending + (size_t) numSamples);
        std::copy (data[ch], data[ch] + numSamples, queue.begin() + (long) pending);
    }

    pending += (size_t) numSamples;
}

void EnergyAboveCorner::addOutput (const float* const* data, int numSamples) noexcept
{
    // Pairs at most as many output samples as there is queued input. Output beyond that is not
    // measured.
    const auto count = std::min ((size_t) numSamples, pending);
    measure (data, (int) count);

    // What stays is the input whose output is still to come.
    for (auto& queue : pendingInput)
        std::copy (queue.begin() + (long) count, queue.begin() + (long) pending, queue.begin());

    pending -= count;
}

void EnergyAboveCorner::measure (const float* const* output, int numSamples) noexcept
{
    // Mono runs the same channel in both lanes of a side and counts one.
    const auto stereo = channels == 2;
    const auto* inLeft = pendingInput[0].data();
    const auto* inRight = pendingInput[stereo ? 1 : 0].data();
    const auto* outLeft = output[0];
    const auto* outRight = output[stereo ? 1 : 0];
    Lanes sum {};

    for (int i = 0; i < numSamples; ++i)
    {
        const Lanes x { inLeft[i], inRight[i], outLeft[i], outRight[i] };
        const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        sum += y * y;
    }

    // Lanes 0 and 1 hold the input, lanes 2 and 3 the output. In mono only one copy is counted, so
    // mono and stereo totals are comparable.
    inputTotal += (double) sum[0] + (stereo ? (double) sum[1] : 0.0);
    outputTotal += (double) sum[2] + (stereo ? (double) sum[3] : 0.0);
}

double gainDb (double inputEnergy, double outputEnergy) noexcept
{
    // For example, an output with twice the input energy gives 10 log10 2, about +3.01 dB.
    return inputEnergy > 0.0 && outputEnergy > 0.0 ? 10.0 * std::log10 (outputEnergy / inputEnergy) : std::nan ("");
}
