#pragma once

#include "model/ParameterTable.h"

#include <cstdint>

/** The LV2 plug-in's ports, by index: what the Turtle declares, the plug-in
    reads and writes, and its UI talks to.

    Hosts keep control values and automation by index as well as by symbol,
    so an input port keeps its index from release to release. The plug-in's
    bypass is the host's own (enabled, designated lv2:enabled), which some
    hosts also show as a control: one switch in every host. The index the
    earlier separate bypass port had now belongs to a meter, an output no
    host stores.
*/
namespace Lv2Ports
{
    enum Index : std::uint32_t
    {
        inputLeft,
        inputRight,
        outputLeft,
        outputRight,
        freq, ///< FREQ, AMOUNT and MIX in plain units, symbols as their ids
        amount,
        mix,
        inputLevel, ///< peak of the last run's input, linear
        enabled, ///< the bypass, as LV2 hosts know it: 0 bypasses
        outputLevel, ///< peak of the last run's output, linear
        count
    };

    /** The port that carries each parameter of the table, in its order. */
    inline constexpr Index parameterPorts[] { freq, amount, mix, enabled };

    static_assert (std::size (parameterPorts) == Params::table.size());
    static_assert (Params::table[3].id == Params::bypass.id, "the table's last entry is the bypass the enabled port inverts");

    /** The parameter's plain value for a port's value: the enabled port is
        the bypass switch the other way round.
    */
    constexpr float parameterValue (std::size_t parameter, float portValue) noexcept
    {
        if (parameterPorts[parameter] == enabled)
            return portValue >= 0.5f ? 0.0f : 1.0f;

        return portValue;
    }

    /** The port's value for a parameter's plain value (its own inverse). */
    constexpr float portValue (std::size_t parameter, float parameterValue) noexcept
    {
        return Lv2Ports::parameterValue (parameter, parameterValue);
    }

    /** The meters report peaks up to this (+18 dBFS); the ports declare it. */
    inline constexpr float largestLevel = 8.0f;
}
