#include "FrequencyAnalysis.h"

#include <cmath>
#include <complex>

namespace
{
    /** In-place iterative radix-2 FFT; size a power of two. */
    void fft (std::vector<std::complex<double>>& data)
    {
        const auto n = data.size();

        for (size_t i = 1, j = 0; i < n; ++i)
        {
            auto bit = n >> 1;

            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;

            j ^= bit;

            if (i < j)
                std::swap (data[i], data[j]);
        }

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

    for (size_t bin = 0; bin < power.size(); ++bin)
        if (binFrequency (bin) >= hertz)
            total += power[bin];

    return total;
}

Spectrum measureSpectrum (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    constexpr auto n = (size_t) Spectrum::fftSize;
    Spectrum spectrum;
    spectrum.sampleRate = sampleRate;
    spectrum.power.assign (n / 2 + 1, 0.0);

    std::vector<double> window (n);
    for (size_t i = 0; i < n; ++i)
        window[i] = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) n);

    const auto length = audio.getNumSamples();
    std::vector<std::complex<double>> frame (n);
    auto frames = 0;

    // Short files get one zero-padded frame.
    for (int start = 0; start == 0 || start + (int) n <= length; start += (int) n / 2)
    {
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            const auto* samples = audio.getReadPointer (ch);

            for (size_t i = 0; i < n; ++i)
            {
                const auto index = start + (int) i;
                frame[i] = index < length ? (double) samples[index] * window[i] : 0.0;
            }

            fft (frame);

            for (size_t bin = 0; bin <= n / 2; ++bin)
                spectrum.power[bin] += std::norm (frame[bin]);
        }

        ++frames;
    }

    for (auto& p : spectrum.power)
        p /= (double) frames;

    return spectrum;
}

LevelSummary measureLevels (const juce::AudioBuffer<float>& audio)
{
    auto peak = 0.0, sumOfSquares = 0.0;
    const auto count = (double) audio.getNumSamples() * audio.getNumChannels();

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto x = (double) audio.getSample (ch, i);
            peak = std::max (peak, std::abs (x));
            sumOfSquares += x * x;
        }

    const auto toDb = [] (double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10 (amplitude) : -INFINITY; };
    return { toDb (peak), toDb (count > 0.0 ? std::sqrt (sumOfSquares / count) : 0.0) };
}
