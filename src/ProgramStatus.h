#pragma once

#include "Presets.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** What the preset box tells the user: no program until one is chosen, the
    chosen program's name while the parameters hold its values, and the name
    with a mark once they have been edited.
*/
namespace ProgramStatus
{
    /** Shown before any program has been chosen. */
    inline const juce::String placeholder { "Presets" };

    /** Appended to the name once the program's values have been edited. */
    inline const juce::String editedMark { " *" };

    /** True when every value the preset sets is the tree's current value, to
        within half of the parameter's step.
    */
    bool holdsPresetValues (const juce::AudioProcessorValueTreeState& state, const Presets::Preset& preset);

    /** The first factory preset whose values the tree holds, or -1. */
    int factoryPresetHeld (const juce::AudioProcessorValueTreeState& state);

    /** The box's text for the chosen program (-1 for none). */
    juce::String boxText (const juce::AudioProcessorValueTreeState& state, int chosenProgram);
}
