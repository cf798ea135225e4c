#pragma once

// A plain model of the plug-in's signal path, written from its formulas and
// sharing no code with it: what the processor and the built bundle must
// reproduce sample for sample. No JUCE here, so any test binary can use it.

#include <algorithm>
#include <cmath>
#include <vector>

namespace reference
{

struct Settings
{
    float freq = 3000.0f;     // Hz
    float amount = 40.0f;     // percent
    float mix = 35.0f;        // percent
    bool bypass = false;
};

class Model
{
public:
    void prepare (double rate)
    {
        sampleRate = rate;
        rampSteps = (int) std::floor (0.02 * rate);
        countdown = 0;
        current = target;

        for (auto& c : channels)
        {
            c.p = runtimeBias();
            c.P = std::log (std::cosh (runtimeBias()));
        }
    }

    /** Processes one block in place; block[ch][i]. */
    void process (std::vector<std::vector<float>>& block, const Settings& s)
    {
        if (s.bypass)
            return;

        const auto corner = std::min ((double) s.freq, 0.45 * sampleRate);
        const auto w0 = corner * 2.0 * 3.141592653589793 / sampleRate;
        const auto alpha = std::sin (w0) / (2.0 * 0.707);
        const auto a0 = 1.0 + alpha;
        const auto b0 = (1.0 + std::cos (w0)) / 2.0 / a0;
        const auto b1 = -(1.0 + std::cos (w0)) / a0;
        const auto a1 = -2.0 * std::cos (w0) / a0;
        const auto a2 = (1.0 - alpha) / a0;

        setDriveTarget (s.amount / 100.0f * 23.0f + 1.0f);
        const auto gain = s.mix / 100.0f;

        for (size_t ch = 0; ch < std::min<size_t> (block.size(), 2); ++ch)
        {
            auto& c = channels[ch];

            for (auto& sample : block[ch])
            {
                const auto x = (double) sample;
                const auto y = b0 * x + c.z1;
                c.z1 = b1 * x - a1 * y + c.z2;
                c.z2 = b0 * x - a2 * y;

                const auto d = nextDrive();
                const auto u = (double) (float) y * (double) d + bias;
                const auto F = std::log (std::cosh (u));
                const auto a = std::abs (u - c.p) < 1e-6 ? std::tanh ((c.p + u) / 2.0) : (F - c.P) / (u - c.p);
                c.p = u;
                c.P = F;

                const auto wet = (float) (1.0 / std::tanh ((double) d)) * (float) (a - std::tanh (runtimeBias()));
                sample = sample + gain * wet;
            }
        }
    }

private:
    struct Channel { double z1 = 0, z2 = 0, p = 0, P = 0; };

    // A linear ramp of rampSteps steps, stepping once per processed sample of
    // every channel, channel 0 first.
    void setDriveTarget (float t)
    {
        if (t == target)
            return;

        if (rampSteps <= 0)
        {
            current = target = t;
            return;
        }

        target = t;
        countdown = rampSteps;
        step = (target - current) / (float) countdown;
    }

    float nextDrive()
    {
        if (countdown <= 0)
            return target;

        --countdown;
        current = countdown > 0 ? current + step : target;
        return current;
    }

    static constexpr double bias = (double) 0.3f;

    // Functions of the bias alone are evaluated by the math library at run
    // time, as the plug-in does, not folded by the compiler.
    static double runtimeBias()
    {
        const volatile double b = bias;
        return b;
    }

    double sampleRate = 48000.0;
    int rampSteps = 0, countdown = 0;
    float current = 1.0f, target = 1.0f, step = 0.0f;
    Channel channels[2];
};

} // namespace reference
