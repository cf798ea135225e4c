#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

struct LevelSummary
{
    double peakDb = -INFINITY, rmsDb = -INFINITY;
};

/** Peak and RMS over all channels, accumulated as the audio passes. */
class LevelMeter
{
public:
    void add (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** Peak and RMS in dBFS (-inf for silence). */
    LevelSummary summary() const noexcept;

    /** The largest magnitude seen, as a linear value. */
    double peak() const noexcept { return peakValue; }

private:
    double peakValue = 0.0, sumOfSquares = 0.0, count = 0.0;
};

/** What a render added above a corner frequency: the energy of its input and
    of its output through a second-order high-pass there (cookbook, Q 0.707),
    summed over channels. The input is handed over as it goes in, the output
    as it comes out (later, when a resampler holds some back); they are paired
    frame by frame, so the four recursions (input and output, left and right)
    run side by side in one vector register for a few operations a frame.
*/
class EnergyAboveCorner
{
public:
    EnergyAboveCorner (int numChannels, double cornerHz, double sampleRate);

    void addInput (const float* const* channels, int numSamples);
    void addOutput (const float* const* channels, int numSamples) noexcept;

    double inputEnergy() const noexcept { return inputTotal; }
    double outputEnergy() const noexcept { return outputTotal; }

private:
    using Lanes = float __attribute__ ((vector_size (16))); // input left, right, output left, right

    void measure (const float* const* output, int numSamples) noexcept;

    int channels;
    Lanes b0, b1, b2, a1, a2;
    Lanes x1 {}, x2 {}, y1 {}, y2 {};
    std::vector<std::vector<float>> pendingInput; ///< input not yet paired with output
    size_t pending = 0;
    double inputTotal = 0.0, outputTotal = 0.0;
};

/** Output over input energy in dB; NaN when either is empty. */
double gainDb (double inputEnergy, double outputEnergy) noexcept;
