#pragma once

#include <array>

/** The four automatable parameters as plain data, in the order hosts list
    them. The VST3's parameter layout and the LV2's ports and Turtle are all
    made from this one table.
*/
namespace Params
{
    struct Spec
    {
        const char* id;        ///< the saved and automated name ("freq")
        const char* name;      ///< what hosts show ("Freq")
        float minimum, maximum, defaultValue;
        float step;            ///< 0 for a switch
        float skew;            ///< JUCE's skew factor: 1 is linear, 0.5 spends more of the travel low
        const char* unit;      ///< "Hz", "%", or "" for a switch

        bool isSwitch() const noexcept   { return step <= 0.0f; }
    };

    inline constexpr Spec freq   { "freq",   "Freq",   1500.0f, 12000.0f, 3000.0f, 1.0f, 0.5f, "Hz" };
    inline constexpr Spec amount { "amount", "Amount", 0.0f,    100.0f,   40.0f,   0.1f, 1.0f, "%" };
    inline constexpr Spec mix    { "mix",    "Mix",    0.0f,    100.0f,   35.0f,   0.1f, 1.0f, "%" };
    inline constexpr Spec bypass { "bypass", "Bypass", 0.0f,    1.0f,     0.0f,    0.0f, 1.0f, "" };

    inline constexpr std::array<Spec, 4> specs { freq, amount, mix, bypass };

    /** The value clamped into the parameter's range; NaN reads as the default. */
    constexpr float clamp (const Spec& spec, float value) noexcept
    {
        // Only NaN is neither below nor at-or-above the minimum.
        if (! (value < spec.minimum || value >= spec.minimum))
            return spec.defaultValue;

        return value < spec.minimum ? spec.minimum : (value > spec.maximum ? spec.maximum : value);
    }
}
