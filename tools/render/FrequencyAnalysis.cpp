/*
 * Measures an average power spectrum and signal levels as audio streams in. SpectrumAccumulator
 * copies each channel into a frame of fftSize samples, analyses every frame that fills, keeps its
 * second half as the start of the next, and sums each bin's power over channels. finish divides by
 * the number of frames. LevelMeter keeps a running peak and sum of squares for dBFS figures.
 */
#include "FrequencyAnalysis.h"

#include <cmath>
#include <complex>

namespace
{
    /** In-place iterative radix-2 FFT; size a power of two. */
    void fft (std::vector<std::complex<double>>& data)
    {
        const auto n = data.size();

        // Puts the data in bit-reversed index order, j counting in reversed bits: for n = 8, i = 1
        // gives j = 4 and i = 3 gives j = 6, and each pair swaps once because only i < j swaps.
        for (size_t i = 1, j = 0; i < n; ++i)
        {
            auto bit = n >> 1;

            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;

            j ^= bit;

            if (i < j)
                std::swap (data[i], data[j]);
        }

        // Butterflies over blocks of doubling length; w steps through e^(-2 pi i k / length) by
        // repeated multiplication with step.
        for (size_t length = 2; length <= n; length <<= 1)
        {
            const auto angle = -2.0 * M_PI / (double) length;
            const std::complex<double> step (std::cos (angle), std::sin (angle));

            for (size_t start = 0; start < n; start += length)
            {
                std::complex<double> w (1.0, 0.0);

                for (size_t k = 0; k < length / 2; ++k)
                {
                    const auto even = data[start + k];
                    const auto odd = data[start + k + length / 2] * w;
                    data[start + k] = even + odd;
                    data[start + k + length / 2] = even - odd;
                    w *= step;
                }
            }
        }
    }
}

double Spectrum::powerAbove (double hertz) const noexcept
{
    auto total = 0.0;

    // At 48 kHz bins are 48000 / 4096, about 11.7 Hz, apart, so powerAbove (1000) sums bins 86 to
    // 2048.
    for (size_t bin = 0; bin < power.size(); ++bin)
        if (binFrequency (bin) >= hertz)
            total += power[bin];

    return total;
}

SpectrumAccumulator::SpectrumAccumulator (int numChannels, double sampleRate)
    : pending ((size_t) numChannels, std::vector<double> ((size_t) Spectrum::fftSize, 0.0)),
      window ((size_t) Spectrum::fftSize),
      scratch ((size_t) Spectrum::fftSize)
{
    constexpr auto n = (size_t) Spectrum::fftSize;
    spectrum.sampleRate = sampleRate;
    spectrum.power.assign (n / 2 + 1, 0.0);

    // A periodic Hann window, dividing by n rather than n - 1.
    for (size_t i = 0; i < n; ++i)
        window[i] = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) n);
}

void SpectrumAccumulator::add (const float* const* channels, int numSamples)
{
    constexpr auto n = (size_t) Spectrum::fftSize;

    for (size_t done = 0; done < (size_t) numSamples;)
    {
        // Each pass copies what fits in the current frame, so a block longer than a frame fills
        // and analyses several frames.
        const auto count = std::min (n - filled, (size_t) numSamples - done);

        for (size_t ch = 0; ch < pending.size(); ++ch)
            for (size_t i = 0; i < count; ++i)
                pending[ch][filled + i] = (double) channels[ch][done + i];

        filled += count;
        done += count;

        if (filled == n)
        {
            analyseFrame();

            // Half overlap: the second half starts the next frame.
            for (auto& frame : pending)
                std::copy (frame.begin() + (long) n / 2, frame.end(), frame.begin());

            filled = n / 2;
        }
    }
}

void SpectrumAccumulator::analyseFrame()
{
    constexpr auto n = (size_t) Spectrum::fftSize;

    for (const auto& frame : pending)
    {
        for (size_t i = 0; i < n; ++i)
            scratch[i] = i < filled ? frame[i] * window[i] : 0.0;

        fft (scratch);

        for (size_t bin = 0; bin <= n / 2; ++bin)
            spectrum.power[bin] += std::norm (scratch[bin]);
    }

    // Frames are counted once, not per channel, so the averaged power stays summed over channels.
    ++frames;
}

Spectrum SpectrumAccumulator::finish()
{
    // Short signals get one zero-padded frame.
    if (frames == 0)
        analyseFrame();

    // Once a full frame exists, samples after the last full frame are left out of the result.
    auto result = spectrum;

    for (auto& p : result.power)
        p /= (double) frames;

    return result;
}

void LevelMeter::add (const float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = (double) channels[ch][i];
            peakValue = std::max (peakValue, std::abs (x));
            sumOfSquares += x * x;
        }

    // count is samples times channels, so RMS is taken over every sample of every channel
    // together.
    count += (double) numSamples * numChannels;
}

LevelSummary LevelMeter::summary() const noexcept
{
    const auto toDb = [] (double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10 (amplitude) : -INFINITY; };
    return { toDb (peakValue), toDb (count > 0.0 ? std::sqrt (sumOfSquares / count) : 0.0) };
}
