#pragma once

#include <cmath>

namespace dsp
{

    /** A linear ramp towards a target, one step per sample frame.

        A new target starts a ramp of the full length from wherever the value is;
        setting the same target again leaves a running ramp alone. The last step
        lands exactly on the target.
    */
    template <typename Value>
    class LinearRamp
    {
    public:
        /** Jumps to value, with ramps of rampLength steps from now on. */
        void reset (Value value, int rampLength) noexcept
        {
            length = rampLength;
            current = target = value;
            countdown = 0;
        }

        /** Returns true when a new ramp starts. */
        bool setTarget (Value newTarget) noexcept
        {
            if (newTarget == target)
                return false;

            target = newTarget;

            if (length <= 0)
            {
                current = target;
                countdown = 0;
                return true;
            }

            countdown = length;
            step = (target - current) / (Value) length;
            return true;
        }

        /** Advances one step and returns the new value. */
        Value next() noexcept
        {
            if (countdown <= 0)
                return target;

            --countdown;
            current = countdown > 0 ? current + step : target;
            return current;
        }

        /** Advances numSteps steps and returns the value reached. */
        Value skip (int numSteps) noexcept
        {
            // Step by step, so that the values are those next() would give.
            for (int i = 0; i < numSteps && countdown > 0; ++i)
                next();

            return current;
        }

        bool isMoving() const noexcept { return countdown > 0; }
        int getStepsLeft() const noexcept { return countdown; }
        Value getCurrent() const noexcept { return current; }

    private:
        Value current {}, target {}, step {};
        int length = 0, countdown = 0;
    };

    /** The time every setting takes to glide to a new value. */
    constexpr double rampSeconds = 0.02;

    inline int rampLengthFor (double sampleRate) noexcept
    {
        return (int) std::floor (rampSeconds * sampleRate);
    }

} // namespace dsp
