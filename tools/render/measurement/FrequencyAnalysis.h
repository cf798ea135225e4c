#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

/** The average power spectrum of a signal: Hann-windowed frames of 4096
    samples with half overlap, power summed over channels, averaged over frames.
*/
struct Spectrum
{
    static constexpr int fftSize = 4096;

    std::vector<double> power; ///< fftSize / 2 + 1 bins, 0 Hz to Nyquist
    double sampleRate = 48000.0;

    double binFrequency (size_t bin) const noexcept { return (double) bin * sampleRate / fftSize; }
};

/** Builds a Spectrum from audio handed over in pieces of any length, holding
    only one frame per channel, so its memory does not grow with the length.
    The transforms are FFTW's real-input plan, made once per accumulator.
*/
class SpectrumAccumulator
{
public:
    SpectrumAccumulator (int numChannels, double sampleRate);
    ~SpectrumAccumulator();

    /** Takes the next numSamples of every channel. */
    void add (const float* const* channels, int numSamples);

    /** The average so far; a signal shorter than one frame gets one zero-padded frame. */
    Spectrum finish();

private:
    void analyseFrame();

    struct Transform;
    std::unique_ptr<Transform> transform;
    std::vector<std::vector<double>> pending; ///< the current frame of each channel
    std::vector<double> window;
    Spectrum spectrum;
    size_t filled = 0;
    int frames = 0;
};
