#pragma once

#include "ClapParameters.h"
#include "ClapState.h"
#include "EditQueue.h"
#include "StableExtensions.h"
#include "dsp/Engine.h"
#include "model/PeakLevels.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>
#include <clap/plugin.h>

#include <array>
#include <atomic>
#include <memory>

class ClapWindow;

/** The window's extensions (ClapWindow.cpp): the plug-in's one GUI, and the
    timer the host calls it back on.
*/
extern const clap_plugin_gui_t glimraClapGui;
extern const clap_plugin_timer_support_t glimraClapTimer;

/** The CLAP plug-in around the engine. The host's parameter events arrive
    inside process() at their frames and start their glides there; the
    window's edits reach the host as output events (EditQueue).

    The controls' values live in atomics, one per control, which the audio
    side writes as the host's events arrive and the main thread reads (state,
    the window) or writes (state restore, the window's edits). The audio is
    stereo, or mono when the host picks the mono layout.
*/
class ClapPlugin
{
public:
    ClapPlugin (const clap_host_t* host, const clap_plugin_descriptor_t* descriptor);
    ~ClapPlugin();

    const clap_plugin_t* clapPlugin() const noexcept { return &plugin; }
    static ClapPlugin& of (const clap_plugin_t* p) noexcept { return *static_cast<ClapPlugin*> (p->plugin_data); }

    //==============================================================================
    // What the window reads and does, on the main thread.

    double value (std::size_t index) const noexcept { return values[index].load (std::memory_order_relaxed); }

    /** A control moved in the window (or a gesture's start or end), told to
        the host at the next process() or flush().
    */
    void editFromWindow (const Edit&);

    /** The preset the window shows as chosen, kept with the state. */
    std::atomic<int> chosenProgram { -1 };

    /** The last block's peaks, and whether any block has run since activation. */
    PeakLevels levels;
    std::atomic<bool> hasRun { false };

    const clap_host_t* getHost() const noexcept { return host; }

private:
    friend struct ClapCallbacks;

    bool init();
    bool activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    void reset();
    clap_process_status process (const clap_process_t*);
    const void* extension (const char* id) const;
    void onMainThread();

    // params
    bool getValue (clap_id, double*) const;
    bool valueToText (clap_id, double, char*, std::uint32_t) const;
    bool textToValue (clap_id, const char*, double*) const;
    void flush (const clap_input_events_t*, const clap_output_events_t*);

    // state
    bool saveState (const clap_ostream_t*) const;
    bool loadState (const clap_istream_t*);

    // latency, audio ports
    std::uint32_t latency() const;
    bool selectLayout (clap_id);

    //==============================================================================
    dsp::Settings settings() const noexcept;
    void applyEvent (const clap_event_header_t&) noexcept;
    void applyEvents (const clap_input_events_t*) noexcept;
    void tellHostOfEdits (const clap_output_events_t*) noexcept;
    void oversamplingMayHaveChanged() noexcept;
    bool isMainThread() const noexcept;

    static constexpr std::uint32_t stretchFrames = dsp::maxChunkFrames;

    const clap_host_t* host;
    clap_plugin_t plugin;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_latency_t* hostLatency = nullptr;
    const clap_host_state_t* hostState = nullptr;
    const clap_host_thread_check_t* threadCheck = nullptr;

    std::array<std::atomic<double>, ClapParameters::count> values;
    EditQueue edits;

    dsp::Engine engine;
    double sampleRate = 48000.0;
    bool active = false;
    int channels = 2; // the layout the host picked: 2, or 1
    std::uint32_t activeLatency = 0; // told the host at activation
    std::atomic<bool> restartRequested { false };
    std::array<std::array<float, stretchFrames>, 2> stretch {};

public:
    std::unique_ptr<ClapWindow> window;
};
