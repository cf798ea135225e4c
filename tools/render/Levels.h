#pragma once

#include <cmath>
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
    double peak() const noexcept   { return peakValue; }

private:
    double peakValue = 0.0, sumOfSquares = 0.0, count = 0.0;
};

/** The energy of a signal above a corner frequency: what passes a
    second-order high-pass (cookbook, Q 0.707) there, summed over channels.
    Comparing it on the input and the output tells what a render added up
    there, for a few operations a sample.
*/
class EnergyAbove
{
public:
    EnergyAbove (int numChannels, double cornerHz, double sampleRate);

    void add (const float* const* channels, int numSamples) noexcept;

    double energy() const noexcept   { return total; }

private:
    struct State { double x1 = 0, x2 = 0, y1 = 0, y2 = 0; };

    std::vector<State> states;
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double total = 0.0;
};

/** Output over input energy in dB; NaN when either is empty. */
double gainDb (double inputEnergy, double outputEnergy) noexcept;
