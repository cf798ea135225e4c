#pragma once

#include <juce_core/juce_core.h>

/** The texts the parameters show to hosts and in the editor's value boxes, and
    the reading of typed frequencies. Each depends only on its argument.
*/
namespace ParameterText
{
    /** "1.50 kHz" … "12.00 kHz"; below 1 kHz "950.00 Hz". The kHz quotient is
        taken in single precision, then rounded to the nearest hundredth
        (exact ties to the even digit).
    */
    juce::String frequency (float hertz);

    /** The value truncated toward zero, then "%": 40.9 reads "40%". */
    juce::String percent (float value);

    /** Reads a typed frequency in hertz. A number followed by "k" or "kHz"
        (any case, spaces allowed) is kilohertz; with "Hz" or no suffix it is
        hertz. Text with no leading number reads as 0, which the parameter
        clamps to the bottom of its range.
    */
    float parseFrequency (const juce::String& text);
}
