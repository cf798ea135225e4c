/*
 * Connects the CLAP C interface to the processing engine. Static C tables in ClapCallbacks and
 * lambdas set in the constructor pass each host call on to a ClapPlugin member. Parameter values
 * live in an array of atomics. Host events, window edits and state loads write them, and
 * settings() reads them afresh whenever the engine needs them. process cuts each block into
 * stretches at event times. When the Oversampling choice changes the latency, an active plug-in
 * asks the host for a restart, and an inactive one tells the host the latency changed.
 */
#include "ClapPlugin.h"

#include "ClapWindow.h"
#include "dsp/FlushDenormals.h"
#include "dsp/MeteredBlock.h"
#include "model/FactoryPresets.h"
#include "model/ValueTreeBytes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
    // Each layout id equals its channel count (stereo 2, mono 1), and both layoutInfo and
    // selectLayout use it as one.
    constexpr clap_id stereoLayout = 2, monoLayout = 1;

    template <typename Extension>
    const Extension* hostExtension (const clap_host_t* host, const char* id) noexcept
    {
        // A missing host or a host without get_extension gives nullptr, so any extension may be
        // absent and every use checks for it.
        return host != nullptr && host->get_extension != nullptr ? static_cast<const Extension*> (host->get_extension (host, id)) : nullptr;
    }
}

/** The C entry points, each the member function of the same name. */
struct ClapCallbacks
{
    static ClapPlugin& self (const clap_plugin_t* p) noexcept { return ClapPlugin::of (p); }

    static const clap_plugin_params_t params;
    static const clap_plugin_state_t state;
    static const clap_plugin_latency_t latency;
    static const clap_plugin_audio_ports_t audioPorts;
    static const clap_plugin_audio_ports_config_t audioPortsConfig;
    static const clap_plugin_render_t render;
    static const clap_plugin_tail_t tail;

    static bool layoutInfo (clap_id layout, clap_audio_ports_config_t& config) noexcept
    {
        // Only the two known layout ids are described; any other id leaves config untouched.
        if (layout != stereoLayout && layout != monoLayout)
            return false;

        config = {};
        config.id = layout;
        std::strcpy (config.name, layout == stereoLayout ? "Stereo" : "Mono");
        config.input_port_count = config.output_port_count = 1;
        config.has_main_input = config.has_main_output = true;
        config.main_input_channel_count = config.main_output_channel_count = layout;
        config.main_input_port_type = config.main_output_port_type = layout == stereoLayout ? CLAP_PORT_STEREO : CLAP_PORT_MONO;
        return true;
    }
};

// The entries follow the field order of clap_plugin_params_t: count, get_info, get_value,
// value_to_text, text_to_value, flush.
const clap_plugin_params_t ClapCallbacks::params {
    [] (const clap_plugin_t*) -> std::uint32_t
    { return (std::uint32_t) ClapParameters::count; },
    [] (const clap_plugin_t*, std::uint32_t index, clap_param_info_t* info)
    { return info != nullptr && ClapParameters::describe (index, *info); },
    [] (const clap_plugin_t* p, clap_id id, double* value)
    { return self (p).getValue (id, value); },
    [] (const clap_plugin_t* p, clap_id id, double value, char* text, std::uint32_t size)
    { return self (p).valueToText (id, value, text, size); },
    [] (const clap_plugin_t* p, clap_id id, const char* text, double* value)
    { return self (p).textToValue (id, text, value); },
    [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
    { self (p).flush (in, out); },
};

const clap_plugin_state_t ClapCallbacks::state {
    [] (const clap_plugin_t* p, const clap_ostream_t* stream)
    { return self (p).saveState (stream); },
    [] (const clap_plugin_t* p, const clap_istream_t* stream)
    { return self (p).loadState (stream); },
};

const clap_plugin_latency_t ClapCallbacks::latency {
    [] (const clap_plugin_t* p)
    { return self (p).latency(); },
};

const clap_plugin_audio_ports_t ClapCallbacks::audioPorts {
    [] (const clap_plugin_t*, bool) -> std::uint32_t
    { return 1; },
    [] (const clap_plugin_t* p, std::uint32_t index, bool isInput, clap_audio_port_info_t* info)
    {
        // There is one port in each direction, so only index 0 is described.
        if (index != 0 || info == nullptr)
            return false;

        // The channel count comes from the layout chosen with selectLayout.
        const auto channels = (std::uint32_t) self (p).channels;
        *info = {};
        info->id = 0;
        std::strcpy (info->name, isInput ? "Input" : "Output");
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = channels;
        info->port_type = channels == 2 ? CLAP_PORT_STEREO : CLAP_PORT_MONO;
        info->in_place_pair = 0; // the input's buffers may be the output's
        return true;
    },
};

const clap_plugin_audio_ports_config_t ClapCallbacks::audioPortsConfig {
    [] (const clap_plugin_t*) -> std::uint32_t
    { return 2; },
    [] (const clap_plugin_t*, std::uint32_t index, clap_audio_ports_config_t* config)
    { return index < 2 && config != nullptr && layoutInfo (index == 0 ? stereoLayout : monoLayout, *config); },
    [] (const clap_plugin_t* p, clap_id layout)
    { return self (p).selectLayout (layout); },
};

// The engine keeps the same cost whatever the host's mode: nothing to change.
const clap_plugin_render_t ClapCallbacks::render {
    [] (const clap_plugin_t*)
    { return false; },
    [] (const clap_plugin_t*, clap_plugin_render_mode)
    { return true; },
};

// What sounds after the input stops is the filters' decay, well under a block.
const clap_plugin_tail_t ClapCallbacks::tail {
    [] (const clap_plugin_t*) -> std::uint32_t
    { return 0; },
};

//==============================================================================
ClapPlugin::ClapPlugin (const clap_host_t* hostIn, const clap_plugin_descriptor_t* descriptor) : host (hostIn)
{
    // The atomics start at the parameters' defaults, so settings() is valid before any event or
    // state load.
    const auto initial = ClapParameters::defaults();

    for (std::size_t i = 0; i < values.size(); ++i)
        values[i].store (initial[i], std::memory_order_relaxed);

    plugin = {};
    plugin.desc = descriptor;
    plugin.plugin_data = this;
    plugin.init = [] (const clap_plugin_t* p)
    { return of (p).init(); };
    plugin.destroy = [] (const clap_plugin_t* p)
    { delete &of (p); };
    plugin.activate = [] (const clap_plugin_t* p, double rate, std::uint32_t minFrames, std::uint32_t maxFrames)
    { return of (p).activate (rate, minFrames, maxFrames); };
    plugin.deactivate = [] (const clap_plugin_t* p)
    { of (p).deactivate(); };
    // Processing needs no start or stop work; activate prepares everything.
    plugin.start_processing = [] (const clap_plugin_t*)
    { return true; };
    plugin.stop_processing = [] (const clap_plugin_t*) {};
    plugin.reset = [] (const clap_plugin_t* p)
    { of (p).reset(); };
    plugin.process = [] (const clap_plugin_t* p, const clap_process_t* process)
    { return of (p).process (process); };
    plugin.get_extension = [] (const clap_plugin_t* p, const char* id)
    { return of (p).extension (id); };
    plugin.on_main_thread = [] (const clap_plugin_t* p)
    { of (p).onMainThread(); };
}

ClapPlugin::~ClapPlugin() = default;

bool ClapPlugin::init()
{
    // Host extensions are asked for here, not in the constructor: a host may
    // not answer before init().
    hostParams = hostExtension<clap_host_params_t> (host, CLAP_EXT_PARAMS);
    hostLatency = hostExtension<clap_host_latency_t> (host, CLAP_EXT_LATENCY);
    hostState = hostExtension<clap_host_state_t> (host, CLAP_EXT_STATE);
    threadCheck = hostExtension<clap_host_thread_check_t> (host, CLAP_EXT_THREAD_CHECK);
    return true;
}

bool ClapPlugin::isMainThread() const noexcept
{
    // With no thread-check extension, or no is_main_thread callback, every caller is taken to be
    // on the main thread.
    return threadCheck == nullptr || threadCheck->is_main_thread == nullptr || threadCheck->is_main_thread (host);
}

const void* ClapPlugin::extension (const char* id) const
{
    if (id == nullptr)
        return nullptr;

    const std::pair<const char*, const void*> extensions[] {
        { CLAP_EXT_PARAMS, &ClapCallbacks::params },
        { CLAP_EXT_STATE, &ClapCallbacks::state },
        { CLAP_EXT_LATENCY, &ClapCallbacks::latency },
        { CLAP_EXT_AUDIO_PORTS, &ClapCallbacks::audioPorts },
        { CLAP_EXT_AUDIO_PORTS_CONFIG, &ClapCallbacks::audioPortsConfig },
        { CLAP_EXT_RENDER, &ClapCallbacks::render },
        { CLAP_EXT_TAIL, &ClapCallbacks::tail },
        { CLAP_EXT_GUI, &glimraClapGui },
        { CLAP_EXT_TIMER_SUPPORT, &glimraClapTimer },
    };

    for (const auto& [name, extension] : extensions)
        if (std::strcmp (id, name) == 0)
            return extension;

    return nullptr;
}

//==============================================================================
dsp::Settings ClapPlugin::settings() const noexcept
{
    dsp::Settings s;
    // Each value is legalised the way the VST3 would hold it before the engine sees it; a switch
    // is on from 0.5 up.
    s.freqHz = Params::legalise (Params::freq, (float) value (0));
    s.amountPercent = Params::legalise (Params::amount, (float) value (1));
    s.mixPercent = Params::legalise (Params::mix, (float) value (2));
    s.bypass = Params::legalise (Params::bypass, (float) value (ClapParameters::bypassIndex)) >= 0.5f;
    s.oversampling = dsp::oversamplingForIndex (Params::oversampling.indexFor ((float) value (ClapParameters::oversamplingIndex)));
    return s;
}

bool ClapPlugin::activate (double rate, std::uint32_t, std::uint32_t)
{
    // An unsupported sample rate refuses activation, and the plug-in stays inactive.
    if (! dsp::isSupportedSampleRate (rate))
        return false;

    sampleRate = rate;
    const auto s = settings();
    engine.prepare (sampleRate, s);
    // The latency is fixed at activation, and latency() reports this figure until the next
    // activation.
    activeLatency = (std::uint32_t) dsp::latencyFrames (s.oversampling);
    // Clearing the flag lets a later latency change ask for a restart again.
    restartRequested.store (false, std::memory_order_relaxed);
    hasRun.store (false, std::memory_order_relaxed);
    active = true;
    return true;
}

void ClapPlugin::deactivate() { active = false; }

void ClapPlugin::reset()
{
    // Until activation there is no sample rate to prepare for, so an inactive reset does nothing.
    if (active)
        engine.prepare (sampleRate, settings());
}

std::uint32_t ClapPlugin::latency() const
{
    // While active the fixed figure is reported; while inactive, the latency of the current
    // Oversampling choice.
    return active ? activeLatency : (std::uint32_t) dsp::latencyFrames (settings().oversampling);
}

bool ClapPlugin::selectLayout (clap_id layout)
{
    // The layout can change only while inactive, and only to one of the two known ids.
    if (active || (layout != stereoLayout && layout != monoLayout))
        return false;

    channels = (int) layout;
    return true;
}

//==============================================================================
void ClapPlugin::applyEvent (const clap_event_header_t& header) noexcept
{
    // Only core parameter-value events are used. The size check comes before the cast so a shorter
    // event is never read as a full one.
    if (header.space_id != CLAP_CORE_EVENT_SPACE_ID || header.type != CLAP_EVENT_PARAM_VALUE
        || header.size < sizeof (clap_event_param_value_t))
        return;

    const auto& event = reinterpret_cast<const clap_event_param_value_t&> (header);

    // Ids past the last control are ignored, and values are clamped before they are stored.
    if (event.param_id < ClapParameters::count)
        values[event.param_id].store (ClapParameters::clamp (event.param_id, event.value), std::memory_order_relaxed);
}

void ClapPlugin::applyEvents (const clap_input_events_t* in) noexcept
{
    if (in == nullptr)
        return;

    // Null headers are skipped, and the remaining events are still applied in order.
    for (std::uint32_t i = 0, n = in->size (in); i < n; ++i)
        if (const auto* header = in->get (in, i))
            applyEvent (*header);
}

void ClapPlugin::tellHostOfEdits (const clap_output_events_t* out) noexcept
{
    Edit edit;

    // The queue is emptied even when there is no output list, so edits are dropped and not kept
    // for later.
    while (edits.pop (edit))
    {
        if (out == nullptr)
            continue;

        if (edit.kind == Edit::Kind::value)
        {
            clap_event_param_value_t event {};
            // The header fields are size, time 0, core space, type and no flags.
            event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            event.param_id = edit.index;
            event.note_id = -1;
            // CLAP reads -1 as a wildcard, so the value applies to every note, port, channel and
            // key.
            event.port_index = event.channel = event.key = -1;
            event.value = edit.value;
            out->try_push (out, &event.header);
        }
        else
        {
            clap_event_param_gesture_t event {};
            event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID,
                             (std::uint16_t) (edit.kind == Edit::Kind::begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END), 0 };
            event.param_id = edit.index;
            out->try_push (out, &event.header);
        }
    }
}

void ClapPlugin::oversamplingMayHaveChanged() noexcept
{
    // The engine follows a new choice at once; the host learns the new
    // latency by restarting the plug-in, the one time CLAP lets it change.
    if (active && latency() != (std::uint32_t) dsp::latencyFrames (settings().oversampling)
        && ! restartRequested.exchange (true, std::memory_order_relaxed) && host->request_restart != nullptr)
        host->request_restart (host);
}

void ClapPlugin::flush (const clap_input_events_t* in, const clap_output_events_t* out)
{
    // The latency is taken before the events are applied so an inactive plug-in can tell whether
    // they changed it.
    const auto latencyBefore = dsp::latencyFrames (settings().oversampling);
    applyEvents (in);
    tellHostOfEdits (out);

    if (active)
        oversamplingMayHaveChanged();
    else if (latencyBefore != dsp::latencyFrames (settings().oversampling) && hostLatency != nullptr && isMainThread())
        hostLatency->changed (host);
}

void ClapPlugin::editFromWindow (const Edit& edit)
{
    // Out-of-range indices are ignored before anything is stored or queued.
    if (edit.index >= ClapParameters::count)
        return;

    const auto latencyBefore = dsp::latencyFrames (settings().oversampling);

    // Gesture begins and ends only go into the queue; value edits are also stored at once so the
    // engine follows them.
    if (edit.kind == Edit::Kind::value)
        values[edit.index].store (ClapParameters::clamp (edit.index, edit.value), std::memory_order_relaxed);

    edits.push (edit);

    if (active)
        oversamplingMayHaveChanged();
    else if (latencyBefore != dsp::latencyFrames (settings().oversampling) && hostLatency != nullptr)
        hostLatency->changed (host);

    // A host not processing just now hears of the edit through flush().
    if (hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (host);

    // Values and gesture ends mark the state as changed; a gesture begin alone does not.
    if (hostState != nullptr && edit.kind != Edit::Kind::begin)
        hostState->mark_dirty (host);
}

//==============================================================================
clap_process_status ClapPlugin::process (const clap_process_t* p)
{
    if (p == nullptr)
        return CLAP_PROCESS_ERROR;

    const dsp::ScopedFlushDenormals flushDenormals; // as the VST3 runs the engine
    // Window edits go out first, ahead of this block's audio.
    tellHostOfEdits (p->out_events);

    const auto numFrames = p->frames_count;
    const auto* in = p->in_events;
    const auto numEvents = in != nullptr ? in->size (in) : 0u;
    std::uint32_t nextEvent = 0;

    const clap_audio_buffer_t* input = p->audio_inputs_count > 0 ? &p->audio_inputs[0] : nullptr;
    const clap_audio_buffer_t* output = p->audio_outputs_count > 0 ? &p->audio_outputs[0] : nullptr;
    // At most two channels are processed. A missing output buffer gives zero channels, and then
    // only events are applied.
    const auto numChannels = output != nullptr && output->data32 != nullptr ? (int) std::min<std::uint32_t> (output->channel_count, 2) : 0;
    const auto numInputs = input != nullptr && input->data32 != nullptr ? (int) std::min<std::uint32_t> (input->channel_count, 2) : 0;

    dsp::BlockPeaks peaks;
    float* audio[] { stretch[0].data(), stretch[1].data() };
    // Settings are read once here and again only after an event changes a value.
    auto current = settings(); // read again only after an event

    // Each stretch runs up to the next event's frame at most, so a value
    // starts its glide where the host placed it. A host may hand one buffer
    // to an input and an output: every input is read before any output of
    // the stretch is written. The engine sounds the same wherever a block is
    // cut.
    for (std::uint32_t start = 0; start < numFrames || nextEvent < numEvents;)
    {
        while (nextEvent < numEvents)
        {
            const auto* header = in->get (in, nextEvent);

            // An event timed after start ends the stretch. Events at or before start are applied
            // now. Once start reaches numFrames, all remaining events are applied whatever their
            // time. For example, events at 0 and 64 in a 128-frame block give stretches 0..64 and
            // 64..128.
            if (header != nullptr && header->time > start && start < numFrames)
                break;

            if (header != nullptr)
            {
                applyEvent (*header);
                current = settings();
            }

            ++nextEvent;
        }

        if (start >= numFrames)
            break;

        // A stretch never exceeds stretchFrames, the length of the work buffers.
        auto end = std::min (numFrames, start + stretchFrames);

        if (nextEvent < numEvents)
            if (const auto* header = in->get (in, nextEvent))
                end = std::min (end, header->time);

        const auto n = end - start;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            // A mono input feeds both channels of a stereo output. A channel with no input is
            // processed as silence.
            const auto* source = ch < numInputs ? input->data32[ch] : (numInputs == 1 ? input->data32[0] : nullptr);

            if (source == nullptr)
                std::fill_n (audio[ch], n, 0.0f);
            else
                std::copy_n (source + start, n, audio[ch]);
        }

        if (numChannels > 0)
        {
            // Peaks are kept as the largest across all stretches of the block.
            const auto stretchPeaks = dsp::processMetered (engine, audio, numChannels, (int) n, current);
            peaks.input = std::max (peaks.input, stretchPeaks.input);
            peaks.output = std::max (peaks.output, stretchPeaks.output);

            // Output is written only after the engine has processed the whole stretch, so in-place
            // buffers are read first.
            for (int ch = 0; ch < numChannels; ++ch)
                std::copy_n (audio[ch], n, output->data32[ch] + start);
        }

        start = end;
    }

    // Any further output channels (a host's wider port) are silent.
    if (output != nullptr && output->data32 != nullptr)
        for (std::uint32_t ch = (std::uint32_t) numChannels; ch < output->channel_count; ++ch)
            if (output->data32[ch] != nullptr)
                std::fill_n (output->data32[ch], numFrames, 0.0f);

    // The block's peaks are stored for the meters, replacing the last block's.
    levels.input.store (peaks.input, std::memory_order_relaxed);
    levels.output.store (peaks.output, std::memory_order_relaxed);
    hasRun.store (true, std::memory_order_relaxed);
    // Latency is checked once per block as well, after all events have been applied.
    oversamplingMayHaveChanged();
    return CLAP_PROCESS_CONTINUE;
}

void ClapPlugin::onMainThread() {}

//==============================================================================
bool ClapPlugin::getValue (clap_id id, double* result) const
{
    if (id >= ClapParameters::count || result == nullptr)
        return false;

    *result = value (id);
    return true;
}

bool ClapPlugin::valueToText (clap_id id, double v, char* text, std::uint32_t size) const
{
    if (id >= ClapParameters::count || text == nullptr || size == 0)
        return false;

    const auto shown = ClapParameters::text (id, v);
    // snprintf cuts the text to fit size bytes, terminator included.
    std::snprintf (text, size, "%s", shown.c_str());
    return true;
}

bool ClapPlugin::textToValue (clap_id id, const char* text, double* result) const
{
    if (id >= ClapParameters::count || text == nullptr || result == nullptr)
        return false;

    const auto parsed = ClapParameters::parse (id, text);

    if (! parsed.has_value())
        return false;

    *result = *parsed;
    return true;
}

//==============================================================================
bool ClapPlugin::saveState (const clap_ostream_t* stream) const
{
    if (stream == nullptr || stream->write == nullptr)
        return false;

    ClapState::Contents contents;

    for (std::size_t i = 0; i < ClapParameters::count; ++i)
        contents.values[i] = value (i);

    contents.program = chosenProgram.load (std::memory_order_relaxed);
    // The bytes hold every control's value and the chosen program.
    const auto bytes = ClapState::write (contents);

    // A stream may take fewer bytes than offered: write until all are taken.
    for (std::size_t written = 0; written < bytes.size();)
    {
        const auto n = stream->write (stream, bytes.data() + written, bytes.size() - written);

        // A stream that takes nothing or reports an error fails the save, so a stuck stream cannot
        // loop forever.
        if (n <= 0)
            return false;

        written += (std::size_t) n;
    }

    return true;
}

bool ClapPlugin::loadState (const clap_istream_t* stream)
{
    if (stream == nullptr || stream->read == nullptr)
        return false;

    // Read within the bound of any state the plug-in writes, with a wide margin.
    std::vector<char> bytes;
    // The stream is read 4096 bytes at a time until it reports its end.
    char chunk[4096];

    for (;;)
    {
        const auto n = stream->read (stream, chunk, sizeof (chunk));

        if (n < 0)
            return false;

        if (n == 0)
            break;

        // A stream longer than ValueTreeBytes::maxBytes is refused before its bytes are stored.
        if (bytes.size() + (std::size_t) n > ValueTreeBytes::maxBytes)
            return false;

        bytes.insert (bytes.end(), chunk, chunk + n);
    }

    std::string reason;
    // Nothing is changed unless the whole block reads correctly.
    const auto contents = ClapState::read (bytes.data(), bytes.size(), reason);

    if (! contents.has_value())
        return false;

    // The latency before the load is kept so an inactive plug-in can report a change.
    const auto latencyBefore = dsp::latencyFrames (settings().oversampling);

    for (std::size_t i = 0; i < ClapParameters::count; ++i)
        values[i].store (contents->values[i], std::memory_order_relaxed);

    chosenProgram.store (contents->program, std::memory_order_relaxed);

    // The host is asked to read every value again, since all of them may have changed.
    if (hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);

    // The load follows the same latency path as flush and editFromWindow.
    if (active)
        oversamplingMayHaveChanged();
    else if (latencyBefore != dsp::latencyFrames (settings().oversampling) && hostLatency != nullptr)
        hostLatency->changed (host);

    return true;
}
