#pragma once

#include <cmath>

/** The anti-aliased soft saturator: scalar definitions. The vector kernels
    evaluate the same formulas over whole passes.
*/
namespace dsp
{

    /** The saturator's fixed positive bias: 0.3 as a float, widened. It makes
        the curve asymmetric, which is where the even harmonics come from.
    */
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
        |u| - log 2 is used, which equals log cosh there to the last bit. The
        vector kernels evaluate the same function in the form that cannot
        overflow, |u| - log 2 + log1p (exp (-2 |u|)), which the vector math
        library offers; the two agree to the last bit or so.
    */
    inline double logCosh (double u) noexcept
    {
        const auto magnitude = std::fabs (u);

        if (magnitude < 700.0)
            return std::log (std::cosh (u));

        return magnitude - 0.6931471805599453;
    }

    /** Two arguments closer than this take the midpoint form of the saturator. */
    constexpr double nearArguments = 1.0e-6;

    /** The history one saturator channel carries from sample to sample. */
    struct ShaperHistory
    {
        double previousArgument = runtimeBias(); ///< p: the last argument u
        double previousLogCosh = logCosh (runtimeBias()); ///< P: log cosh (p)

        /** The rest point: what a run of silence leaves behind, so that silence
            after a reset gives exactly zero.
        */
        void reset() noexcept { *this = {}; }
        bool isWithin (double limit) const noexcept { return std::fabs (previousArgument) <= limit && std::fabs (previousLogCosh) <= limit; }
    };

    /** One step of the first-order anti-derivative anti-aliased tanh.

        Returns the mean of tanh between the previous argument and u:
        a = (F(u) - F(p)) / (u - p) with F = log cosh, or tanh ((p + u) / 2) when
        the two are closer than nearArguments. Advances the history to u.
    */
    inline double antiAliasedTanh (ShaperHistory& history, double u) noexcept
    {
        const auto p = history.previousArgument;
        const auto F = logCosh (u);

        const auto a = std::fabs (u - p) < nearArguments ? std::tanh ((p + u) * 0.5)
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

} // namespace dsp
