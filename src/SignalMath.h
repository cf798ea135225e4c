#pragma once

#include <cmath>

/** The arithmetic of the signal path as small pure functions, so that it can be
    tested with numbers and no host. The processor owns all state.
*/
namespace SignalMath
{

//==============================================================================
/** One second-order section in transposed direct form II. Coefficients are
    already divided by a0.
*/
struct BiquadSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    /** Filters one sample and advances the state. */
    double process (double x) noexcept
    {
        // y = b0 x + z1;  z1' = b1 x - a1 y + z2;  z2' = b2 x - a2 y
        const auto y = b0 * x + z1;
        z1 = (b1 * x - a1 * y) + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    bool hasFiniteState() const noexcept   { return std::isfinite (z1) && std::isfinite (z2); }
    void clearState() noexcept              { z1 = z2 = 0.0; }
};

/** The highest corner the high-pass is designed for, as a fraction of the
    sample rate. Beyond Nyquist the cookbook design turns unstable, so at
    rates below 24 kHz the top of the frequency range is limited to this.
*/
constexpr double maxCornerRatio = 0.45;

/** Sets the coefficients of an Audio EQ Cookbook high-pass, Q = 0.707, at
    cornerHz (limited to maxCornerRatio x sampleRate). The state is kept.
*/
inline void designHighPass (BiquadSection& section, double cornerHz, double sampleRate) noexcept
{
    const auto corner = std::fmin (cornerHz, maxCornerRatio * sampleRate);

    // w0 = 2 pi f / fs;  alpha = sin w0 / (2 Q)
    const auto w0 = (corner * 6.283185307179586) / sampleRate;
    const auto cosW0 = std::cos (w0);
    const auto alpha = std::sin (w0) / 1.414;
    const auto a0 = 1.0 + alpha;

    section.b0 = 0.5 * (1.0 + cosW0) / a0;
    section.b1 = -(1.0 + cosW0) / a0;
    section.b2 = section.b0;
    section.a1 = -2.0 * cosW0 / a0;
    section.a2 = (1.0 - alpha) / a0;
}

//==============================================================================
/** The saturator's fixed positive bias: 0.3 as a float, widened. */
constexpr double shaperBias = (double) 0.3f;

/** The bias, hidden from the compiler's constant folding.

    The compiler evaluates tanh or log cosh of a constant with correct
    rounding, the math library at run time may land one ulp away. Silence
    gives exactly zero only if tanh (bias), the rest point and the per-sample
    values all come from the same run-time library, so everything derived
    from the bias alone is computed from this.
*/
inline double runtimeBias() noexcept
{
    const volatile double bias = shaperBias;
    return bias;
}

/** log (cosh (u)), the anti-derivative of tanh.

    cosh overflows beyond |u| of about 710; from |u| = 700 on, the asymptote
    |u| - log 2 is used, which equals log cosh there to the last bit.
*/
inline double logCosh (double u) noexcept
{
    const auto magnitude = std::abs (u);

    if (magnitude < 700.0)
        return std::log (std::cosh (u));

    return magnitude - 0.6931471805599453;
}

/** The history one saturator channel carries from sample to sample. */
struct ShaperHistory
{
    double previousArgument = runtimeBias();              ///< p: the last argument u
    double previousLogCosh = logCosh (runtimeBias());     ///< P: log cosh (p)

    /** The rest point: what a run of silence leaves behind, so that silence
        after a reset gives exactly zero.
    */
    void reset() noexcept                   { *this = {}; }
    bool isFinite() const noexcept          { return std::isfinite (previousArgument) && std::isfinite (previousLogCosh); }
};

/** One step of the first-order anti-derivative anti-aliased tanh.

    Returns the mean of tanh between the previous argument and u:
    a = (F(u) - F(p)) / (u - p) with F = log cosh, or tanh ((p + u) / 2) when
    the two are closer than 1e-6. Advances the history to u.
*/
inline double antiAliasedTanh (ShaperHistory& history, double u) noexcept
{
    const auto p = history.previousArgument;
    const auto F = logCosh (u);

    const auto a = std::abs (u - p) < 1.0e-6 ? std::tanh ((p + u) * 0.5)
                                             : (F - history.previousLogCosh) / (u - p);
    history.previousArgument = u;
    history.previousLogCosh = F;
    return a;
}

/** The drive factor for an "amount" in percent: 1 at 0 %, 24 at 100 %. */
inline float driveForAmount (float amountPercent) noexcept
{
    return amountPercent / 100.0f * 23.0f + 1.0f;
}

/** Output gain 1 / tanh (d): with it a steady unbiased argument of d maps to 1. */
inline float makeUpGain (float drive) noexcept
{
    return (float) (1.0 / std::tanh ((double) drive));
}

} // namespace SignalMath
