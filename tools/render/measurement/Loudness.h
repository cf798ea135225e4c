#pragma once

#include <ebur128.h>

#include <cmath>
#include <vector>

struct LoudnessSummary
{
    double integratedLufs = -INFINITY; ///< EBU R 128 integrated loudness; -inf below the gate
    double truePeakDb = -INFINITY; ///< dBTP, the largest of the channels
};

/** EBU R 128 integrated loudness and true peak through libebur128, fed a
    block at a time. With countOvers it also counts the milliseconds whose
    true peak passes 0 dBTP: the inter-sample peaks an integer file clips
    when it is played back.
*/
class LoudnessMeter
{
public:
    enum Measure
    {
        integrated = 1,
        truePeak = 2
    };

    LoudnessMeter (int numChannels, double sampleRate, int measures, bool countOvers = false);
    ~LoudnessMeter();

    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    void add (const float* const* channels, int numSamples);

    LoudnessSummary summary() const;

    /** Milliseconds with a true peak above 0 dBTP (only with countOvers). */
    long long oversCount() const noexcept { return std::llround ((double) overFrames * 1000.0 / rate); }

private:
    void feed (const float* interleavedFrames, int numFrames);

    ebur128_state* state = nullptr;
    int channels = 0, measures = 0;
    double rate = 48000.0;
    int millisecond = 48;
    bool countingOvers = false;
    long long overFrames = 0; ///< frames in the milliseconds whose true peak passed 0 dBTP
    std::vector<float> interleaved;
};
