#pragma once

#include "ParameterTable.h"

#include <array>

/** The five factory presets as plain data, in program order: what the VST3's
    programs and the LV2's presets are made from.
*/
namespace Presets
{
    /** A preset sets the parameter table's first entries; the bypass after
        them is left as it is.
    */
    inline constexpr std::size_t numPresetParameters = 3;
    static_assert (Params::table[numPresetParameters].id == Params::bypass.id);

    struct Values
    {
        const char* name;
        std::array<float, numPresetParameters> values; ///< plain, in the table's order: freq, amount, mix
    };

    inline constexpr std::array<Values, 5> factoryValues { {
        { "Air", { 8000.0f, 35.0f, 30.0f } },
        { "Presence", { 4000.0f, 45.0f, 35.0f } },
        { "Sheen", { 10000.0f, 30.0f, 25.0f } },
        { "Aggressive", { 3000.0f, 70.0f, 45.0f } },
        { "Subtle", { 6000.0f, 25.0f, 20.0f } },
    } };
}
