#pragma once

#include <cstdint>

/** The LV2 plug-in's ports, by index: what the Turtle declares, the plug-in
    reads and writes, and its UI talks to.
*/
namespace Lv2Ports
{
    enum Index : std::uint32_t
    {
        inputLeft,
        inputRight,
        outputLeft,
        outputRight,
        freq,          ///< the four parameters, in plain units, symbols as their ids
        amount,
        mix,
        bypass,
        enabled,       ///< the host's own bypass (lv2:enabled): 0 bypasses
        inputLevel,    ///< peak of the last run's input, linear
        outputLevel,   ///< peak of the last run's output, linear
        count
    };

    /** The first parameter port; the four follow in the parameter table's order. */
    constexpr std::uint32_t firstParameter = freq;
}
