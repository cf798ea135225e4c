#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** The average power spectrum of a signal: Hann-windowed frames of 4096
    samples with half overlap, power summed over channels, averaged over frames.
*/
struct Spectrum
{
    static constexpr int fftSize = 4096;

    std::vector<double> power;  ///< fftSize / 2 + 1 bins, 0 Hz to Nyquist
    double sampleRate = 48000.0;

    double binFrequency (size_t bin) const noexcept  { return (double) bin * sampleRate / fftSize; }

    /** Total power in the bins at or above a frequency. */
    double powerAbove (double hertz) const noexcept;
};

Spectrum measureSpectrum (const juce::AudioBuffer<float>& audio, double sampleRate);

struct LevelSummary
{
    double peakDb = -INFINITY, rmsDb = -INFINITY;
};

/** Peak and RMS over all channels, in dBFS (-inf for silence). */
LevelSummary measureLevels (const juce::AudioBuffer<float>& audio);
