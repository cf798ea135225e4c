/*
 * Works out what the preset box shows by comparing the parameter tree with the factory presets.
 * holdsPresetValues checks one preset against the tree, value by value. boxText uses that check to
 * add the edited mark to the chosen preset's name. factoryPresetHeld uses it to find the first
 * preset the tree matches.
 */
#include "ProgramStatus.h"

namespace ProgramStatus
{

    bool holdsPresetValues (const juce::AudioProcessorValueTreeState& state, const Presets::Preset& preset)
    {
        for (const auto& [id, value] : preset.values)
        {
            const auto* parameter = state.getParameter (id);

            // An id the tree does not have means the preset is not held. A preset with no values
            // is always held.
            if (parameter == nullptr)
                return false;

            // Values come back from hosts as normalised floats: compare in the
            // parameter's own units, within half a step.
            const auto& range = parameter->getNormalisableRange();
            // A stepped parameter allows half a step, so an interval of 1 allows 0.5. A continuous
            // 20 to 20000 range allows 19980 x 1e-5 = 0.1998.
            const auto tolerance = range.interval > 0.0f ? range.interval * 0.5f : (range.end - range.start) * 1.0e-5f;

            if (std::abs (parameter->convertFrom0to1 (parameter->getValue()) - value) > tolerance)
                return false;
        }

        return true;
    }

    juce::String boxText (const juce::AudioProcessorValueTreeState& state, int chosenProgram)
    {
        const auto& presets = Presets::getFactoryPresets();

        // Both -1 and any index past the last preset give the placeholder.
        if (! juce::isPositiveAndBelow (chosenProgram, (int) presets.size()))
            return placeholder;

        const auto& preset = presets[(size_t) chosenProgram];
        return holdsPresetValues (state, preset) ? preset.name : preset.name + editedMark;
    }

    int factoryPresetHeld (const juce::AudioProcessorValueTreeState& state)
    {
        const auto& presets = Presets::getFactoryPresets();

        // Presets are tried in table order, so when two presets hold the same values the lower
        // index wins.
        for (size_t i = 0; i < presets.size(); ++i)
            if (holdsPresetValues (state, presets[i]))
                return (int) i;

        return -1;
    }

} // namespace ProgramStatus
