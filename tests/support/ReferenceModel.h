#pragma once

// A plain model of the plug-in's signal path, written from its formulas and
// sharing no code with it: what the engine's scalar kernel must reproduce
// sample for sample, and every other kernel, the processor and the built
// bundle to within float rounding. No JUCE here, so any test binary can use it.

#include <algorithm>
#include <cmath>
#include <vector>

namespace reference
{

    struct Settings
    {
        float freq = 3000.0f; // Hz
        float amount = 40.0f; // percent
        float mix = 35.0f; // percent
        bool bypass = false;
    };

    class Model
    {
    public:
        /** Starts at rest, with every setting at its value in s. */
        void prepare (double rate, const Settings& s = {})
        {
            sampleRate = rate;
            rampSteps = (int) std::floor (0.02 * rate);
            freq = Ramp<double> { std::log2 ((double) s.freq) };
            drive = Ramp<float> { driveFor (s.amount) };
            gain = Ramp<float> { s.bypass ? 0.0f : s.mix / 100.0f };
            design (freq.value);
            framesToRedesign = 0;

            for (auto& c : channels)
                c = Channel {};
        }

        /** Processes one block in place; block[ch][i]. */
        void process (std::vector<std::vector<float>>& block, const Settings& s)
        {
            // A new glide redesigns the corner every 32 frames from its first one.
            if (freq.setTarget (std::log2 ((double) s.freq), rampSteps))
                framesToRedesign = 0;

            drive.setTarget (driveFor (s.amount), rampSteps);
            gain.setTarget (s.bypass ? 0.0f : s.mix / 100.0f, rampSteps);

            const auto numChannels = std::min<size_t> (block.size(), 2);
            const auto numFrames = block.empty() ? 0 : (int) block[0].size();

            for (int i = 0; i < numFrames; ++i)
            {
                // Bypassed: once the added band has faded out, nothing runs.
                if (s.bypass && gain.countdown == 0 && gain.value == 0.0f)
                    break;

                // A gliding corner is designed for the value the glide reaches
                // 32 frames on, and kept for those 32 frames.
                if (framesToRedesign == 0 && freq.countdown > 0)
                {
                    auto ahead = freq;

                    for (int step = 0; step < 32; ++step)
                        ahead.next();

                    design (ahead.value);
                    framesToRedesign = 32;
                }

                freq.next();
                framesToRedesign = std::max (0, framesToRedesign - 1);

                const auto d = drive.next();
                const auto g = gain.next();

                for (size_t ch = 0; ch < numChannels; ++ch)
                    block[ch][(size_t) i] = processSample (channels[ch], block[ch][(size_t) i], d, g);
            }

            for (auto& c : channels)
                if (! (std::isfinite (c.x1) && std::isfinite (c.x2) && std::isfinite (c.y1) && std::isfinite (c.y2)
                       && std::isfinite (c.p) && std::isfinite (c.P) && std::isfinite (c.dcIn) && std::isfinite (c.dcOut)))
                    c = Channel {};
        }

    private:
        static constexpr double bias = (double) 0.3f;

        // Functions of the bias alone are evaluated by the math library at run
        // time, as the plug-in does, not folded by the compiler.
        static double runtimeBias()
        {
            const volatile double b = bias;
            return b;
        }

        static double logCosh (double u)
        {
            return std::abs (u) < 700.0 ? std::log (std::cosh (u)) : std::abs (u) - std::log (2.0);
        }

        static float driveFor (float amount) { return amount / 100.0f * 23.0f + 1.0f; }

        struct Channel
        {
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0; // high-pass
            double p = runtimeBias(), P = logCosh (runtimeBias()); // saturator history
            double dcIn = 0, dcOut = 0; // DC blocker
        };

        // A linear ramp of rampSteps steps, one step per frame.
        template <typename T>
        struct Ramp
        {
            T value {}, target = value, step {};
            int countdown = 0;

            bool setTarget (T t, int steps)
            {
                if (t == target)
                    return false;

                target = t;
                countdown = steps;
                step = steps > 0 ? (target - value) / (T) steps : T {};

                if (steps <= 0)
                    value = target;

                return true;
            }

            T next()
            {
                if (countdown <= 0)
                    return target;

                --countdown;
                value = countdown > 0 ? value + step : target;
                return value;
            }
        };

        void design (double log2Freq)
        {
            const auto corner = std::min (std::exp2 (log2Freq), 0.45 * sampleRate);
            const auto w0 = corner * 2.0 * 3.141592653589793 / sampleRate;
            const auto alpha = std::sin (w0) / (2.0 * 0.707);
            const auto a0 = 1.0 + alpha;
            b0 = (1.0 + std::cos (w0)) / 2.0 / a0;
            b1 = -(1.0 + std::cos (w0)) / a0;
            a1 = -2.0 * std::cos (w0) / a0;
            a2 = (1.0 - alpha) / a0;
        }

        float processSample (Channel& c, float sample, float d, float g) const
        {
            // Direct form I.
            const auto x = (double) sample;
            const auto y = b0 * x + b1 * c.x1 + b0 * c.x2 - a2 * c.y2 - a1 * c.y1;
            c.x2 = c.x1;
            c.x1 = x;
            c.y2 = c.y1;
            c.y1 = y;

            const auto u = (double) (float) y * (double) d + bias;
            const auto F = logCosh (u);
            const auto a = std::abs (u - c.p) < 1e-6 ? std::tanh ((c.p + u) / 2.0) : (F - c.P) / (u - c.p);
            c.p = u;
            c.P = F;

            const auto wet = (float) (1.0 / std::tanh ((double) d)) * (float) (a - std::tanh (runtimeBias()));

            // First-order DC blocker at 20 Hz.
            const auto pole = std::exp (-2.0 * 3.141592653589793 * 20.0 / sampleRate);
            const auto coupled = ((double) wet - c.dcIn) + pole * c.dcOut;
            c.dcIn = (double) wet;
            c.dcOut = coupled;

            return sample + g * (float) coupled;
        }

        double sampleRate = 48000.0;
        int rampSteps = 0;
        Ramp<double> freq;
        int framesToRedesign = 0;
        Ramp<float> drive, gain;
        double b0 = 1, b1 = 0, a1 = 0, a2 = 0;
        Channel channels[2];
    };

} // namespace reference
