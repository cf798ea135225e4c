#pragma once

#include <array>

/** The four automatable parameters as plain data, in the order hosts list
    them. The VST3's parameter layout and the LV2's ports and Turtle are all
    made from this one table.
*/
namespace Params
{
    struct Parameter
    {
        const char* id; ///< the saved and automated name ("freq")
        const char* name; ///< what hosts show ("Freq")
        float minimum, maximum, defaultValue;
        float step; ///< 0 for a switch
        float skew; ///< JUCE's skew factor: 1 is linear, 0.5 spends more of the travel low
        const char* unit; ///< "Hz", "%", or "" for a switch

        constexpr bool isSwitch() const noexcept { return step <= 0.0f; }
    };

    inline constexpr Parameter freq { "freq", "Freq", 1500.0f, 12000.0f, 3000.0f, 1.0f, 0.5f, "Hz" };
    inline constexpr Parameter amount { "amount", "Amount", 0.0f, 100.0f, 40.0f, 0.1f, 1.0f, "%" };
    inline constexpr Parameter mix { "mix", "Mix", 0.0f, 100.0f, 35.0f, 0.1f, 1.0f, "%" };
    inline constexpr Parameter bypass { "bypass", "Bypass", 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, "" };

    inline constexpr std::array<Parameter, 4> table { freq, amount, mix, bypass };

    /** A control of choices that is not automated: hosts cannot ride it while
        playing. Stored as the choice's index.
    */
    struct Choice
    {
        const char* id;
        const char* name;
        std::array<const char*, 4> choices;
        int defaultIndex;

        /** The index for a stored value: rounded, clamped; NaN reads as the default. */
        constexpr int indexFor (float value) const noexcept
        {
            if (! (value >= 0.0f || value < 0.0f))
                return defaultIndex;

            const auto last = (float) choices.size() - 1.0f;
            return (int) (value < 0.0f ? 0.0f : value > last ? last
                                                             : value + 0.5f);
        }
    };

    /** The rate the saturator runs at: after the four, in every format. */
    inline constexpr Choice oversampling { "oversampling", "Oversampling", { "Off", "2x", "4x", "8x" }, 0 };

    /** The value clamped into the parameter's range; NaN reads as the default. */
    constexpr float clamp (const Parameter& entry, float value) noexcept
    {
        // Only NaN is neither below nor at-or-above the minimum.
        if (! (value < entry.minimum || value >= entry.minimum))
            return entry.defaultValue;

        return value < entry.minimum ? entry.minimum : (value > entry.maximum ? entry.maximum : value);
    }

    /** The value a parameter of the VST3 holds for a plain value: clamped,
        then snapped to the parameter's step in single precision, as JUCE's
        ranges do; a switch is on from one half. The LV2 takes its ports'
        values through this, so the two formats play the same numbers.
    */
    constexpr float legalise (const Parameter& entry, float value) noexcept
    {
        value = clamp (entry, value);

        if (entry.isSwitch())
            return value >= 0.5f ? entry.maximum : entry.minimum;

        const auto steps = (value - entry.minimum) / entry.step + 0.5f;
        const auto whole = (float) (long long) steps; // floor: steps is never negative
        value = entry.minimum + entry.step * whole;

        return value <= entry.minimum ? entry.minimum : (value >= entry.maximum ? entry.maximum : value);
    }
}
