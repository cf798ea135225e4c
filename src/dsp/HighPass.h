#pragma once

#include <cmath>

namespace dsp
{

/** One second-order section in transposed direct form II. Coefficients are
    already divided by a0.
*/
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** The two state values one channel's section carries from sample to sample. */
struct BiquadState
{
    double z1 = 0.0, z2 = 0.0;

    /** Filters one sample and advances the state. */
    double process (const BiquadCoefficients& c, double x) noexcept
    {
        // y = b0 x + z1;  z1' = b1 x - a1 y + z2;  z2' = b2 x - a2 y
        const auto y = c.b0 * x + z1;
        z1 = (c.b1 * x - c.a1 * y) + z2;
        z2 = c.b2 * x - c.a2 * y;
        return y;
    }

    bool isFinite() const noexcept   { return std::isfinite (z1) && std::isfinite (z2); }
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
