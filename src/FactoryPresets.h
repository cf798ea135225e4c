#pragma once

#include <array>

/** The five factory presets as plain data, in program order: what the VST3's
    programs and the LV2's presets are made from.
*/
namespace Presets
{
    struct Values
    {
        const char* name;
        float freq, amount, mix;
    };

    inline constexpr std::array<Values, 5> factoryValues {{
        { "Air",        8000.0f,  35.0f, 30.0f },
        { "Presence",   4000.0f,  45.0f, 35.0f },
        { "Sheen",      10000.0f, 30.0f, 25.0f },
        { "Aggressive", 3000.0f,  70.0f, 45.0f },
        { "Subtle",     6000.0f,  25.0f, 20.0f },
    }};
}
