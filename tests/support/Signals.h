#pragma once

// Test signals and comparisons in plain C++: the engine's and the LV2
// module's tests use them without JUCE.

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace testing_support
{

    using Channels = std::vector<std::vector<float>>;

    /** A deterministic test signal: two tones, a burst of noise and a step. */
    inline Channels makeSignal (int numChannels, int numSamples, double rate, unsigned seed = 7, float level = 0.5f)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        Channels signal ((size_t) numChannels, std::vector<float> ((size_t) numSamples));

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                const auto t = (double) i / rate;
                auto x = 0.6 * std::sin (2.0 * M_PI * 220.0 * t + ch) + 0.3 * std::sin (2.0 * M_PI * 5100.0 * t);

                if (i > numSamples / 3 && i < numSamples / 2)
                    x += 0.5 * noise (random);

                signal[(size_t) ch][(size_t) i] = level * (float) x;
            }

        return signal;
    }

    /** Cuts [start, start + num) out of a signal, and pastes it back. */
    inline Channels slice (const Channels& signal, int start, int num)
    {
        Channels part;

        for (const auto& channel : signal)
            part.emplace_back (channel.begin() + start, channel.begin() + start + num);

        return part;
    }

    inline void paste (Channels& signal, const Channels& part, int start)
    {
        for (size_t ch = 0; ch < signal.size(); ++ch)
            std::copy (part[ch].begin(), part[ch].end(), signal[ch].begin() + start);
    }

    inline float peak (const Channels& signal)
    {
        auto result = 0.0f;

        for (const auto& channel : signal)
            for (auto x : channel)
                result = std::max (result, std::abs (x));

        return result;
    }

    /** Every kernel computes the model's formulas; they agree to this on the
        float output (the vector math may round its last bit differently).
    */
    constexpr float kernelTolerance = 2.5e-7f;

    inline float largestDifference (const Channels& a, const Channels& b)
    {
        auto result = 0.0f;

        for (size_t ch = 0; ch < a.size(); ++ch)
            for (size_t i = 0; i < a[ch].size(); ++i)
                result = std::max (result, std::abs (a[ch][i] - b[ch][i]));

        return result;
    }

    inline bool allFinite (const Channels& signal)
    {
        for (const auto& channel : signal)
            for (auto x : channel)
                if (! std::isfinite (x))
                    return false;

        return true;
    }

} // namespace testing_support
