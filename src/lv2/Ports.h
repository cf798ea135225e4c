#pragma once

#include "model/ParameterTable.h"

#include <cmath>
#include <cstdint>
#include <optional>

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
        inputLevel, ///< peak of the last run's input, dBFS
        enabled, ///< the bypass, as LV2 hosts know it: 0 bypasses
        outputLevel, ///< peak of the last run's output, dBFS
        oversampling, ///< the Oversampling control's choice, 0 (Off) to 3 (8x)
        latency, ///< the delay of the output in frames, as hosts compensate it
        count
    };

    /** The port that carries each parameter of the table, in its order. */
    inline constexpr Index parameterPorts[] { freq, amount, mix, enabled };

    static_assert (std::size (parameterPorts) == Params::table.size());
    static_assert (Params::table[3].id == Params::bypass.id, "the table's last entry is the bypass the enabled port inverts");

    /** The parameter's plain value for a port's value. The enabled port is
        the bypass switch the other way round, read as the LV2 core defines
        it: above zero the plug-in plays, zero bypasses. Below zero is
        reserved; it bypasses too, as does a value that is not a number.
    */
    constexpr float parameterValue (std::size_t parameter, float portValue) noexcept
    {
        if (parameterPorts[parameter] == enabled)
            return portValue > 0.0f ? 0.0f : 1.0f;

        return portValue;
    }

    /** The port's value for a parameter's plain value. */
    constexpr float portValue (std::size_t parameter, float parameterValue) noexcept
    {
        if (parameterPorts[parameter] == enabled)
            return parameterValue >= 0.5f ? 0.0f : 1.0f;

        return parameterValue;
    }

    /** The meters' ports read in dBFS over this range, so that a host drawing
        them itself shows programme material as the window does; the floor
        stands for silence.
    */
    inline constexpr float meterFloorDb = -60.0f;
    inline constexpr float meterCeilingDb = 18.0f;

    /** What a host holds in a meter's port before the plug-in has first run,
        and may hand the window then (Qtractor does, on opening a session):
        0, which would read as a full-scale peak. The plug-in never writes it,
        so the window can tell a level the plug-in wrote from it.
    */
    inline constexpr float meterUnwrittenValue = 0.0f;

    /** A meter port's value for a linear peak. A full-scale peak (0 dB) is
        written a millionth of a decibel below, never as meterUnwrittenValue.
    */
    inline float meterPortValue (float peak) noexcept
    {
        if (! (peak > 0.0f))
            return meterFloorDb;

        const auto decibels = 20.0f * std::log10 (peak);

        if (std::fpclassify (decibels) == FP_ZERO)
            return -1.0e-6f;

        return decibels < meterFloorDb ? meterFloorDb : decibels > meterCeilingDb ? meterCeilingDb
                                                                                  : decibels;
    }

    /** The linear peak a meter port's value stands for (0 at the floor). */
    inline float peakOfMeterPort (float decibels) noexcept
    {
        if (! (decibels > meterFloorDb))
            return 0.0f;

        return std::pow (10.0f, std::fmin (decibels, meterCeilingDb) / 20.0f);
    }

    /** A window's reading of one meter port: nothing while the port holds
        what hosts hold before the plug-in has run, so the meter stays at rest
        until the plug-in has written a level; from then on, every value.
    */
    class MeterReading
    {
    public:
        /** The linear peak to show for a value the host sends, if any. */
        std::optional<float> peakFor (float portValue) noexcept
        {
            written = written || std::fpclassify (portValue - meterUnwrittenValue) != FP_ZERO;

            if (! written)
                return std::nullopt;

            return peakOfMeterPort (portValue);
        }

    private:
        bool written = false;
    };
}
