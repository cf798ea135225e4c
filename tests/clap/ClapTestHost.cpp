/*
 * Loads the built CLAP module once through its entry and drives one plug-in through small C-struct
 * adapters. Instance takes the factory's first plug-in, fetches its extensions and runs
 * activation, processing, parameter flushes and state calls. Host fills a clap_host_t whose
 * host_data points back at the Host, so every callback, including the shared static extension
 * tables, reaches that Host's own counters through hostOf. Main-thread checks compare the calling
 * thread with the Host's creating thread and with the thread_local flag that AudioThreadScope
 * sets. InputEvents, OutputEvents, OutputStream and InputStream each point their struct's ctx at
 * themselves, so the plug-in's calls land in their buffers.
 */
#include "ClapTestHost.h"

#include <clap/version.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <stdexcept>

namespace claptest
{

    namespace
    {
        // The flag is per thread, so a scope on one thread never marks another as the audio
        // thread. It is a bool, not a count, so the end of a nested scope also clears it for the
        // outer scope.
        thread_local bool onAudioThread = false;

        // Valid only for a clap_host_t filled by Host(), whose host_data is the Host itself. The
        // Host must stay at its address while any plug-in holds its clap() pointer.
        Host& hostOf (const clap_host_t* h) { return *static_cast<Host*> (h->host_data); }
    }

    const clap_plugin_entry_t& entry()
    {
        // The function-local static runs this lambda once per process. If the lambda throws, the
        // static stays unset and the next call tries again. The module handle is never closed.
        static const clap_plugin_entry_t* opened = []
        {
            auto* module = dlopen (GLIMRA_CLAP_PATH, RTLD_NOW | RTLD_LOCAL);

            if (module == nullptr)
                throw std::runtime_error (std::string ("cannot open the CLAP: ") + dlerror());

            auto* e = static_cast<const clap_plugin_entry_t*> (dlsym (module, "clap_entry"));

            // The short-circuit means init is only called once the symbol was found.
            if (e == nullptr || ! e->init (GLIMRA_CLAP_PATH))
                throw std::runtime_error ("the CLAP's entry is missing or refused init");

            return e;
        }();

        return *opened;
    }

    const clap_plugin_factory_t& factory()
    {
        // Whatever get_factory returns is cast without a null check, so callers rely on the module
        // offering the standard plug-in factory.
        return *static_cast<const clap_plugin_factory_t*> (entry().get_factory (CLAP_PLUGIN_FACTORY_ID));
    }

    //==============================================================================
    Host::AudioThreadScope::AudioThreadScope() { onAudioThread = true; }
    Host::AudioThreadScope::~AudioThreadScope() { onAudioThread = false; }

    // Violations are recorded rather than thrown, so a test can run a whole sequence and then
    // assert that the list is empty. A call counts as off the main thread when it comes from
    // another thread, or from inside an AudioThreadScope on the main thread.
    void Host::onMainThreadOnly (const char* call)
    {
        if (std::this_thread::get_id() != mainThread || onAudioThread)
            violations.push_back (std::string (call) + " off the main thread");
    }

    // The constructing thread becomes the main thread for every later check.
    Host::Host() : mainThread (std::this_thread::get_id())
    {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "GLIMRA test host";
        host.vendor = "QEL Audio";
        host.url = "";
        host.version = "1";
        // The extension tables are function-local statics shared by every Host. Each callback
        // reaches its own Host through hostOf (h), so the counters stay per host.
        host.get_extension = [] (const clap_host_t* h, const char* id) -> const void*
        {
            // The main thread is the Host's thread outside any AudioThreadScope; the audio thread
            // is any thread inside one.
            static const clap_host_thread_check_t threadCheck {
                [] (const clap_host_t* h)
                { return std::this_thread::get_id() == hostOf (h).mainThread && ! onAudioThread; },
                [] (const clap_host_t*)
                { return onAudioThread; },
            };
            // Rescan and clear are checked against the main thread, while request_flush is only
            // counted, with no thread check.
            static const clap_host_params_t params {
                [] (const clap_host_t* h, clap_param_rescan_flags)
                {
                    hostOf (h).onMainThreadOnly ("params.rescan");
                    ++hostOf (h).rescans;
                },
                [] (const clap_host_t* h, clap_id, clap_param_clear_flags)
                { hostOf (h).onMainThreadOnly ("params.clear"); },
                [] (const clap_host_t* h)
                { ++hostOf (h).flushRequests; },
            };
            static const clap_host_latency_t latency {
                [] (const clap_host_t* h)
                {
                    hostOf (h).onMainThreadOnly ("latency.changed");
                    ++hostOf (h).latencyChanges;
                },
            };
            static const clap_host_state_t state {
                [] (const clap_host_t* h)
                {
                    hostOf (h).onMainThreadOnly ("state.mark_dirty");
                    ++hostOf (h).dirtyMarks;
                },
            };
            // Each id is the current count plus 100: the first timer gets 100, the second 101.
            static const clap_host_timer_support_t timers {
                [] (const clap_host_t* h, std::uint32_t, clap_id* id)
                {
                    auto& self = hostOf (h);
                    self.onMainThreadOnly ("timer-support.register_timer");
                    *id = (clap_id) (self.timers.size() + 100);
                    self.timers.push_back (*id);
                    return true;
                },
                [] (const clap_host_t* h, clap_id id)
                {
                    auto& self = hostOf (h);
                    self.onMainThreadOnly ("timer-support.unregister_timer");
                    // Removes every entry equal to id and reports success even when none was
                    // registered.
                    std::erase (self.timers, id);
                    return true;
                },
            };

            if (std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0)
                return &threadCheck;
            if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
                return &params;
            if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
                return &latency;
            if (std::strcmp (id, CLAP_EXT_STATE) == 0)
                return &state;
            // offersTimers is read at each query, so it must be set before the plug-in asks for
            // timer-support.
            if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0 && hostOf (h).offersTimers)
                return &timers;

            return nullptr;
        };
        host.request_restart = [] (const clap_host_t* h)
        { ++hostOf (h).restartRequests; };
        // Requests for processing and for main-thread callbacks are accepted and ignored; nothing
        // is scheduled.
        host.request_process = [] (const clap_host_t*) {};
        host.request_callback = [] (const clap_host_t*) {};
    }

    //==============================================================================
    void InputEvents::add (std::uint32_t time, clap_id id, double value)
    {
        clap_event_param_value_t event {};
        // The header's size covers the whole param-value event, so addRaw copies the full struct
        // and not just the header.
        event.header = { sizeof (event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        event.param_id = id;
        // A value of -1 leaves the note id, port, channel and key unspecified, so the value
        // applies to the parameter as a whole.
        event.note_id = -1;
        event.port_index = event.channel = event.key = -1;
        event.value = value;
        addRaw (event.header);
    }

    void InputEvents::addRaw (const clap_event_header_t& header)
    {
        // Rounds each event up to whole 8-byte words so every stored event starts 8-byte aligned:
        // a 40-byte event takes 5 words, a 41-byte one takes 6. Offsets are counted in words.
        const auto words = (header.size + 7) / 8;
        offsets.push_back (storage.size());
        storage.resize (storage.size() + words);
        // Copies header.size bytes starting at the header, so the header must begin a full event
        // of that size in the caller's memory.
        std::memcpy (storage.data() + offsets.back(), &header, header.size);
    }

    const clap_input_events_t* InputEvents::clap() noexcept
    {
        // ctx is refreshed on every call, so the list follows this object's current address. A
        // later add may reallocate storage, which leaves event pointers returned earlier by get
        // pointing at freed memory.
        list.ctx = this;
        list.size = [] (const clap_input_events_t* l)
        { return (std::uint32_t) static_cast<InputEvents*> (l->ctx)->offsets.size(); };
        list.get = [] (const clap_input_events_t* l, std::uint32_t index) -> const clap_event_header_t*
        {
            auto* self = static_cast<InputEvents*> (l->ctx);
            // An index out of range returns nullptr.
            return index < self->offsets.size() ? reinterpret_cast<const clap_event_header_t*> (self->storage.data() + self->offsets[index])
                                                : nullptr;
        };
        return &list;
    }

    OutputEvents::OutputEvents()
    {
        // Capacity is fixed here because try_push refuses rather than grows. At most 1024 events
        // are kept, and later pushes return false.
        events.reserve (1024);
        list.ctx = this;
        list.try_push = [] (const clap_output_events_t* l, const clap_event_header_t* header)
        {
            auto* self = static_cast<OutputEvents*> (l->ctx);

            if (self->events.size() == self->events.capacity())
                return false; // never grows on the audio thread

            if (header->type == CLAP_EVENT_PARAM_VALUE)
            {
                const auto* e = reinterpret_cast<const clap_event_param_value_t*> (header);
                self->events.push_back ({ header->type, e->param_id, e->value });
            }
            else
            {
                // Any type other than param-value is read as a gesture event and stored with value
                // 0.0.
                const auto* e = reinterpret_cast<const clap_event_param_gesture_t*> (header);
                self->events.push_back ({ header->type, e->param_id, 0.0 });
            }

            return true;
        };
    }

    OutputStream::OutputStream()
    {
        stream.ctx = this;
        stream.write = [] (const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t
        {
            // Takes at most 100 bytes a call, as a host's stream may.
            const auto n = std::min<std::uint64_t> (size, 100);
            static_cast<OutputStream*> (s->ctx)->bytes.append (static_cast<const char*> (data), n);
            // Returning the short count forces the plug-in to loop: a 250-byte write is taken as
            // 100, 100 and 50.
            return (std::int64_t) n;
        };
    }

    InputStream::InputStream (std::string bytesIn, std::size_t chunkIn) : bytes (std::move (bytesIn)), chunk (chunkIn)
    {
        stream.ctx = this;
        stream.read = [] (const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t
        {
            auto* self = static_cast<InputStream*> (s->ctx);
            // Hands over at most chunk bytes and no more than what remains, and returns 0 once the
            // bytes run out. For example, 10000 bytes at the default 4096 arrive as 4096, 4096 and
            // 1808.
            const auto n = std::min<std::uint64_t> ({ size, self->chunk, self->bytes.size() - self->position });
            std::memcpy (buffer, self->bytes.data() + self->position, n);
            self->position += n;
            return (std::int64_t) n;
        };
    }

    //==============================================================================
    Instance::Instance (Host& hostIn) : host (hostIn)
    {
        // Always uses the factory's first descriptor.
        const auto* descriptor = factory().get_plugin_descriptor (&factory(), 0);
        plugin = factory().create_plugin (&factory(), host.clap(), descriptor->id);

        // init runs only when creation succeeded; either failure throws.
        if (plugin == nullptr || ! plugin->init (plugin))
            throw std::runtime_error ("the CLAP made no instance");

        // Each extension pointer is null when the plug-in does not provide that extension. The
        // wrapper methods below call theirs without checking.
        params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
        state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);
        latency = extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
        audioPorts = extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
        gui = extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
        timer = extension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);
    }

    Instance::~Instance()
    {
        // Stops processing and deactivates before destroy, in the order CLAP requires.
        deactivate();
        plugin->destroy (plugin);
    }

    bool Instance::activate (double rate, std::uint32_t maxFrames)
    {
        // Deactivating first lets activate be called again with a new rate or block size.
        deactivate();
        // Asks for blocks of at least 1 and at most maxFrames frames.
        active = plugin->activate (plugin, rate, 1, maxFrames);
        return active;
    }

    void Instance::deactivate()
    {
        if (processing)
        {
            // stop_processing belongs on the audio thread, so it runs inside a scope and the
            // plug-in's thread-check sees the audio thread.
            const Host::AudioThreadScope audio;
            plugin->stop_processing (plugin);
            processing = false;
        }

        if (active)
            plugin->deactivate (plugin);

        // The flag is cleared even when already false, so deactivate can be called any number of
        // times.
        active = false;
    }

    clap_process_status Instance::process (std::vector<float*>& inputs, std::vector<float*>& outputs, std::uint32_t frames, InputEvents* events,
                                           OutputEvents* out)
    {
        const Host::AudioThreadScope audio;

        // Processing starts lazily on the first block and again after a deactivate. A failed start
        // is retried on the next block.
        if (! processing)
            processing = plugin->start_processing (plugin);

        clap_audio_buffer_t in {}, outBuffer {};
        in.data32 = inputs.data();
        in.channel_count = (std::uint32_t) inputs.size();
        outBuffer.data32 = outputs.data();
        outBuffer.channel_count = (std::uint32_t) outputs.size();

        clap_process_t p {};
        // A value of -1 tells the plug-in that no steady sample clock is given.
        p.steady_time = -1;
        p.frames_count = frames;
        p.audio_inputs = &in;
        p.audio_outputs = &outBuffer;
        // There is exactly one input port and one output port, each carrying every given channel.
        // Passing the same pointers in both vectors processes in place.
        p.audio_inputs_count = p.audio_outputs_count = 1;
        // When no lists are given, the instance's own empty input list and a discarding output
        // list stand in.
        p.in_events = events != nullptr ? events->clap() : noEvents.clap();
        p.out_events = out != nullptr ? out->clap() : discarded.clap();
        return plugin->process (plugin, &p);
    }

    void Instance::flush (InputEvents& events, OutputEvents* out)
    {
        // A local list takes the plug-in's output when the caller wants none.
        OutputEvents ignored;
        params->flush (plugin, events.clap(), out != nullptr ? out->clap() : ignored.clap());
    }

    double Instance::value (clap_id id) const
    {
        // v stays -1.0 if get_value leaves it unwritten; get_value's bool result is not checked.
        double v = -1.0;
        params->get_value (plugin, id, &v);
        return v;
    }

    std::string Instance::saveState() const
    {
        OutputStream out;
        // A failed save returns an empty string, the same as a save that wrote nothing.
        return state->save (plugin, &out.stream) ? out.bytes : std::string();
    }

    bool Instance::loadState (const std::string& bytes, std::size_t chunk)
    {
        // The stream keeps its own copy of the bytes and hands them out chunk bytes at a time.
        InputStream in (bytes, chunk);
        return state->load (plugin, &in.stream);
    }
}
