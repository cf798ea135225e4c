#pragma once

#include "LegacyState.h"
#include "Ports.h"
#include "dsp/Engine.h"

#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>

/** The LV2 plug-in around the engine: parameters arrive on control ports in
    plain units, the meters leave on two output ports. Holds nothing the host
    does not see, except values restored from the earlier build's state (see
    HeldValue).
*/
class Lv2Plugin
{
public:
    explicit Lv2Plugin (double sampleRate) noexcept;

    void connect (std::uint32_t port, void* data) noexcept;
    void activate() noexcept;

    /** Processes numFrames frames; allocates nothing, takes any length. Any
        input may share its buffer with any output.
    */
    void run (std::uint32_t numFrames) noexcept;

    /** A value restored from a saved state wins over its port until the host
        moves that port away from the value it held at the first run after
        the restore: the host did not know the value, so its port still reads
        a default, and only a new value from the host means a new choice.
    */
    struct HeldValue
    {
        bool active = false;
        float value = 0.0f;
        bool portSeen = false;
        float portValue = 0.0f;
    };

    /** Holds the values a saved state gives (see HeldValue). */
    void holdValues (const LegacyState::Values&) noexcept;

    const std::array<HeldValue, Params::table.size()>& getHeldValues() const noexcept { return held; }

    //==============================================================================
    /** Maps the keys and types its state uses; without a host's map there is
        no state to save or restore. Call before the first run.
    */
    void mapUris (const LV2_URID_Map&);

    /** The host keeps the parameters with its ports: the state holds only
        values the host does not know, those a restored earlier state gave,
        while they still win over their ports, so that saving such a project
        again keeps them.
    */
    LV2_State_Status saveState (LV2_State_Store_Function, LV2_State_Handle) const;

    /** Reads what earlier builds saved (a program, or the whole parameter
        tree as text) and this build's held values, and holds them.
    */
    LV2_State_Status restoreState (LV2_State_Retrieve_Function, LV2_State_Handle);

private:
    float parameter (std::size_t index) noexcept;
    dsp::Settings readSettings() noexcept;

    /** Frames taken from the inputs before any is written to the outputs. */
    static constexpr std::uint32_t stretchFrames = dsp::maxChunkFrames;

    double sampleRate;
    dsp::Engine engine;
    bool needsPrepare = true;

    std::array<float*, Lv2Ports::count> ports {};
    std::array<HeldValue, Params::table.size()> held {};
    std::array<std::array<float, stretchFrames>, 2> stretch {};

    struct
    {
        LV2_URID legacyState = 0, legacyProgram = 0, atomString = 0, atomInt = 0, atomFloat = 0;
        std::array<LV2_URID, Params::table.size()> held {};
    } urids;
};
