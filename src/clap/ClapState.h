#pragma once

#include "ClapParameters.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>

/** The CLAP's saved state: the five controls' plain values and the preset
    the window last showed as chosen, in JUCE's binary value-tree form (the
    VST3's own form, read by the one bounded reader of saved bytes):

        GlimraClap { version: 1, program: int }
            PARAM { id: "freq", value: double } ... one per control

    A newer version is refused rather than half-read; a control missing from
    an older state keeps its default.
*/
namespace ClapState
{
    inline constexpr int version = 1;

    struct Contents
    {
        ClapParameters::Values values = ClapParameters::defaults();
        int program = -1; ///< the preset chosen in the window, or -1
    };

    std::string write (const Contents&);

    /** The contents of the bytes, or nothing (with the reason) when they are
        not exactly one state of this plug-in.
    */
    std::optional<Contents> read (const void* data, std::size_t size, std::string& reason);
}
