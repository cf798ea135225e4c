#pragma once

#include <cmath>

namespace dsp
{

    /** The coefficients of one second-order section, already divided by a0. */
    struct BiquadCoefficients
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    /** What one channel's section carries from sample to sample, in direct form I:
        the last two inputs and outputs.

        Direct form I suits a corner that glides: its state is the signal itself,
        so new coefficients act on it without the jolt a transposed form's mixed
        state gives. And the only dependency from one sample to the next is one
        multiply and one subtract, half the chain of the transposed form.
    */
    struct BiquadState
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        /** Filters one sample and advances the state. */
        double process (const BiquadCoefficients& c, double x) noexcept
        {
            // y = b0 x + b1 x1 + b2 x2 - a2 y2 - a1 y1
            const auto y = (((c.b0 * x + c.b1 * x1) + c.b2 * x2) - c.a2 * y2) - c.a1 * y1;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }

        /** False when any value is NaN or beyond limit in magnitude. */
        bool isWithin (double limit) const noexcept
        {
            return std::fabs (x1) <= limit && std::fabs (x2) <= limit && std::fabs (y1) <= limit && std::fabs (y2) <= limit;
        }
    };

    /** The highest corner the high-pass is designed for, as a fraction of the
        sample rate. Beyond Nyquist the cookbook design turns unstable, so at
        rates below 24 kHz the top of the frequency range is limited to this.
    */
    constexpr double maxCornerRatio = 0.45;

    /** The coefficients of an Audio EQ Cookbook high-pass, Q = 0.707, at cornerHz
        (limited to maxCornerRatio x sampleRate).
    */
    inline BiquadCoefficients designHighPass (double cornerHz, double sampleRate) noexcept
    {
        const auto corner = std::fmin (cornerHz, maxCornerRatio * sampleRate);

        // w0 = 2 pi f / fs;  alpha = sin w0 / (2 Q)
        const auto w0 = (corner * 6.283185307179586) / sampleRate;
        const auto cosW0 = std::cos (w0);
        const auto alpha = std::sin (w0) / 1.414;
        const auto a0 = 1.0 + alpha;

        BiquadCoefficients c;
        c.b0 = 0.5 * (1.0 + cosW0) / a0;
        c.b1 = -(1.0 + cosW0) / a0;
        c.b2 = c.b0;
        c.a1 = -2.0 * cosW0 / a0;
        c.a2 = (1.0 - alpha) / a0;
        return c;
    }

} // namespace dsp
