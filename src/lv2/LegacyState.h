#pragma once

#include "model/ParameterTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

/** Reading, without JUCE, the state the plug-in's earlier LV2 build saved: its
    parameter tree in JUCE's binary value-tree form, as the VST3 saves it,
    stored as text in JUCE's own base-64 ("<size>.<digits>").
*/
namespace LegacyState
{
    /** Plain values by parameter, in the parameter table's order; empty where
        the state holds none.
    */
    using Values = std::array<std::optional<float>, Params::table.size()>;

    /** The bytes of JUCE's base-64 text, or nothing when it is not such text. */
    std::optional<std::vector<std::uint8_t>> decodeBase64 (std::string_view text);

    /** The values of a "PARAMETERS" tree with one "PARAM" child (id, value)
        per parameter. Anything else, or bytes that are not exactly one
        complete tree, gives no values. Unknown ids are skipped; non-finite
        values are refused; values are clamped into range.
    */
    Values readParameterTree (const std::uint8_t* data, std::size_t size);
}
