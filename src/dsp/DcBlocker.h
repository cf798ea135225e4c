#pragma once

#include <cmath>

namespace dsp
{

    /** The corner of the DC blocker on the added band. The band lives above
        1.5 kHz; what the blocker removes is the offset and the slow swell that
        the saturator's bias leaves behind.
    */
    constexpr double dcBlockerCornerHz = 20.0;

    /** The pole of the first-order DC blocker at dcBlockerCornerHz. */
    inline double dcBlockerPole (double sampleRate) noexcept
    {
        // R = exp (-2 pi fc / fs)
        return std::exp (-6.283185307179586 * dcBlockerCornerHz / sampleRate);
    }

    /** One channel of a first-order DC blocker: y = x - x1 + R y1. */
    struct DcBlocker
    {
        double previousInput = 0.0, previousOutput = 0.0;

        double process (double pole, double x) noexcept
        {
            const auto y = (x - previousInput) + pole * previousOutput;
            previousInput = x;
            previousOutput = y;
            return y;
        }

        bool isWithin (double limit) const noexcept { return std::fabs (previousInput) <= limit && std::fabs (previousOutput) <= limit; }
    };

} // namespace dsp
