/*
 * Streaming level and energy measures: LevelMeter keeps peak and sum of squares for dBFS,
 * EnergyAbove runs each channel through a high-pass biquad and sums the squared output, and gainDb
 * compares two such energies.
 */
#include "Levels.h"

#include <algorithm>

void LevelMeter::add (const float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        // Float peaks and per-block sums vectorise; the running total stays double.
        auto blockPeak = 0.0f;
        auto blockSum = 0.0;

        for (const auto* x = channels[ch], *end = x + numSamples; x != end; ++x)
        {
            blockPeak = std::max (blockPeak, std::abs (*x));
            blockSum += (double) *x * (double) *x;
        }

        peakValue = std::max (peakValue, (double) blockPeak);
        sumOfSquares += blockSum;
    }

    // RMS therefore averages over every sample of every channel.
    count += (double) numSamples * numChannels;
}

LevelSummary LevelMeter::summary() const noexcept
{
    const auto toDb = [] (double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10 (amplitude) : -INFINITY; };
    return { toDb (peakValue), toDb (count > 0.0 ? std::sqrt (sumOfSquares / count) : 0.0) };
}

EnergyAbove::EnergyAbove (int numChannels, double cornerHz, double sampleRate)
    : states ((size_t) numChannels)
{
    // Cookbook high-pass: w0 = 2 pi f / fs, alpha = sin w0 / (2 Q).
    const auto w0 = 2.0 * M_PI * std::min (cornerHz, 0.45 * sampleRate) / sampleRate;
    // The corner is capped at 0.45 times the rate, keeping w0 below pi: 30 kHz at 48 kHz becomes
    // 21.6 kHz. Q is 1 / sqrt 2, and every coefficient is divided by a0.
    const auto alpha = std::sin (w0) / (2.0 * M_SQRT1_2);
    const auto cosW0 = std::cos (w0);
    const auto a0 = 1.0 + alpha;

    b0 = (1.0 + cosW0) / 2.0 / a0;
    b1 = -(1.0 + cosW0) / a0;
    b2 = b0;
    a1 = -2.0 * cosW0 / a0;
    a2 = (1.0 - alpha) / a0;
}

void EnergyAbove::add (const float* const* channels, int numSamples) noexcept
{
    for (size_t ch = 0; ch < states.size(); ++ch)
    {
        // Each channel's filter state is copied out and written back, so it carries across blocks.
        auto s = states[ch];
        auto sum = 0.0;

        for (const auto* x = channels[ch], *end = x + numSamples; x != end; ++x)
        {
            const auto in = (double) *x;
            const auto y = b0 * in + b1 * s.x1 + b2 * s.x2 - a1 * s.y1 - a2 * s.y2;
            s.x2 = s.x1; s.x1 = in;
            s.y2 = s.y1; s.y1 = y;
            sum += y * y;
        }

        states[ch] = s;
        total += sum;
    }
}

double gainDb (double inputEnergy, double outputEnergy) noexcept
{
    // Energies are powers, hence 10 log10: twice the input energy reads about +3.01 dB.
    return inputEnergy > 0.0 && outputEnergy > 0.0 ? 10.0 * std::log10 (outputEnergy / inputEnergy) : std::nan ("");
}
