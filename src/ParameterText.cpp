#include "ParameterText.h"

namespace ParameterText
{

    namespace
    {
        /** Two decimals of the double's exact value, exact ties to the even
            digit; "." whatever the host's locale, no grouping.
        */
        juce::String twoDecimals (double value)
        {
            return juce::String (value, 2);
        }
    }

    juce::String frequency (float hertz)
    {
        if (hertz >= 1000.0f)
            return twoDecimals ((double) (hertz / 1000.0f)) + " kHz";

        return twoDecimals ((double) hertz) + " Hz";
    }

    juce::String percent (float value)
    {
        return juce::String ((int) value) + "%";
    }

    float parseFrequency (const juce::String& text)
    {
        const auto trimmed = text.trim();
        const auto number = trimmed.initialSectionContainingOnly ("0123456789.+-eE");
        const auto value = number.getFloatValue();

        // What follows the number decides the unit: k or kHz means kilohertz.
        const auto unit = trimmed.substring (number.length()).trim().toLowerCase();
        const auto isKilo = unit.startsWithChar ('k');

        return isKilo ? value * 1000.0f : value;
    }

} // namespace ParameterText
