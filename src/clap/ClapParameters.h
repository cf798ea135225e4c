#pragma once

#include "model/ParameterTable.h"

#include <clap/ext/params.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

/** The CLAP's controls: the four parameters in the table's order, then
    Oversampling. A control's clap_id is its index, for good: hosts save
    automation under it.

    Values travel in plain units (hertz, percent, 0 or 1, the choice's
    index); the engine plays each as the VST3 would hold it (Params::legalise).
*/
namespace ClapParameters
{
    inline constexpr std::size_t count = Params::table.size() + 1;
    inline constexpr std::size_t bypassIndex = 3;
    inline constexpr std::size_t oversamplingIndex = Params::table.size();
    static_assert (Params::table[bypassIndex].id == Params::bypass.id);

    using Values = std::array<double, count>;

    Values defaults() noexcept;

    const char* idOf (std::size_t index) noexcept;
    std::optional<std::size_t> indexOf (const char* id) noexcept;

    bool describe (std::uint32_t index, clap_param_info_t& info) noexcept;

    /** The value clamped into the control's range (NaN reads as its
        default), as the host may keep and read it back.
    */
    double clamp (std::size_t index, double value) noexcept;

    /** The texts the VST3 shows for the value ("3.00 kHz", "40%", "On",
        "4x"), and the reading of typed text as the VST3 reads it.
    */
    std::string text (std::size_t index, double value);
    std::optional<double> parse (std::size_t index, const char* text);
}
