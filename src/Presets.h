#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace Presets
{
    /** One factory preset: a name and the plain values it sets, by parameter id. */
    struct Preset
    {
        juce::String name;
        std::vector<std::pair<juce::String, float>> values;
    };

    /** The five factory presets, in program order. Built once, on first use,
        safely from any thread; lives until the module unloads.
    */
    const std::vector<Preset>& getFactoryPresets();
}
