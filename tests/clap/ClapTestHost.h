#pragma once

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

/** A headless CLAP host for the tests: it opens the built module through its
    entry, as a DAW does, and keeps count of what the plug-in asks of it. The
    thread that made it is the main thread; code running inside an
    AudioThreadScope is the audio thread. A host callback made on a thread
    CLAP does not allow it on is recorded in `violations`.
*/
namespace claptest
{
    /** The module's entry, opened once per process and never closed (as
        hosts keep a module while any instance may live).
    */
    const clap_plugin_entry_t& entry();
    const clap_plugin_factory_t& factory();

    class Host
    {
    public:
        Host();

        const clap_host_t* clap() const noexcept { return &host; }

        // What the plug-in asked for.
        int restartRequests = 0, flushRequests = 0, rescans = 0, latencyChanges = 0, dirtyMarks = 0;
        std::vector<clap_id> timers;
        std::vector<std::string> violations;

        /** Set while the calling thread plays the audio thread. */
        struct AudioThreadScope
        {
            AudioThreadScope();
            ~AudioThreadScope();
        };

        /** Whether the host offers timer-support (some hosts do not). */
        bool offersTimers = true;

    private:
        void onMainThreadOnly (const char* call);

        clap_host_t host {};
        std::thread::id mainThread;
    };

    /** A list of parameter events for process() or flush(), in time order. */
    class InputEvents
    {
    public:
        void add (std::uint32_t time, clap_id id, double value);
        void addRaw (const clap_event_header_t& header); // copied as given, for odd events
        const clap_input_events_t* clap() noexcept;
        bool isEmpty() const noexcept { return offsets.empty(); }

    private:
        std::vector<std::uint64_t> storage; // aligned event bytes
        std::vector<std::size_t> offsets;
        clap_input_events_t list {};
    };

    /** What the plug-in pushed out. */
    class OutputEvents
    {
    public:
        OutputEvents();
        const clap_output_events_t* clap() const noexcept { return &list; }

        struct Event
        {
            std::uint16_t type;
            clap_id id;
            double value;
        };

        std::vector<Event> events;

    private:
        clap_output_events_t list {};
    };

    /** A stream into bytes, and one out of bytes that hands over at most
        `chunk` bytes per read (hosts read in pieces).
    */
    struct OutputStream
    {
        OutputStream();
        clap_ostream_t stream {};
        std::string bytes;
    };

    struct InputStream
    {
        InputStream (std::string bytes, std::size_t chunk = 4096);
        clap_istream_t stream {};
        std::string bytes;
        std::size_t position = 0, chunk;
    };

    /** One instance of the plug-in, with its extensions, destroyed with it. */
    class Instance
    {
    public:
        explicit Instance (Host&);
        ~Instance();

        const clap_plugin_t* plugin = nullptr;
        const clap_plugin_params_t* params = nullptr;
        const clap_plugin_state_t* state = nullptr;
        const clap_plugin_latency_t* latency = nullptr;
        const clap_plugin_audio_ports_t* audioPorts = nullptr;
        const clap_plugin_gui_t* gui = nullptr;
        const clap_plugin_timer_support_t* timer = nullptr;

        template <typename T>
        const T* extension (const char* id) const
        {
            return static_cast<const T*> (plugin->get_extension (plugin, id));
        }

        bool activate (double rate, std::uint32_t maxFrames);
        void deactivate();

        /** Processes the channels' frames on the audio thread; outputs may be
            the inputs' own buffers (in place).
        */
        clap_process_status process (std::vector<float*>& inputs, std::vector<float*>& outputs, std::uint32_t frames,
                                     InputEvents* events = nullptr, OutputEvents* out = nullptr);

        void flush (InputEvents& events, OutputEvents* out = nullptr);
        double value (clap_id id) const;
        std::string saveState() const;
        bool loadState (const std::string& bytes, std::size_t chunk = 4096);

    private:
        Host& host;
        bool active = false, processing = false;
        InputEvents noEvents;
        OutputEvents discarded;
    };
}
