// Feeds arbitrary bytes to the CLAP's state load, through its entry as a
// host calls it, handed over in pieces of a size the input chooses. A state
// the plug-in takes must then play finite, bounded audio, and save again to
// bytes it takes again and saves identically.
//
// Input: one byte giving the size of the pieces the host's stream hands out
// (1 to 256), then the state's bytes.

#include "SeedFolders.h"

#include <clap/entry.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Uses the entry linked into this binary rather than opening the module.
extern "C" const clap_plugin_entry_t clap_entry;

namespace
{
    // A minimal host with no host_data, no extensions offered and requests that do nothing. The
    // plug-in must therefore run without any host extension.
    const clap_host_t host {
        CLAP_VERSION_INIT,
        nullptr,
        "fuzz",
        "QEL Audio",
        "",
        "1",
        [] (const clap_host_t*, const char*) -> const void*
        { return nullptr; },
        [] (const clap_host_t*) {},
        [] (const clap_host_t*) {},
        [] (const clap_host_t*) {},
    };

    // A read cursor over the fuzz input; piece caps how many bytes one read may return.
    struct Reader
    {
        const std::uint8_t* data;
        std::size_t size, position, piece;
    };

    bool load (const clap_plugin_t* plugin, const clap_plugin_state_t* state, const std::uint8_t* data, std::size_t size, std::size_t piece)
    {
        Reader reader { data, size, 0, piece };
        clap_istream_t stream { &reader, [] (const clap_istream_t* s, void* buffer, std::uint64_t wanted) -> std::int64_t
                                {
                                    auto& r = *static_cast<Reader*> (s->ctx);
                                    // Gives at most the piece size and no more than what is left.
                                    // For example, 300 bytes with piece 17 arrive as seventeen
                                    // reads of 17 and one of 11, then 0.
                                    const auto n = std::min<std::uint64_t> ({ wanted, r.piece, r.size - r.position });
                                    std::memcpy (buffer, r.data + r.position, n);
                                    r.position += n;
                                    return (std::int64_t) n;
                                } };
        return state->load (plugin, &stream);
    }

    std::string save (const clap_plugin_t* plugin, const clap_plugin_state_t* state)
    {
        std::string bytes;
        clap_ostream_t stream { &bytes, [] (const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t
                                {
                                    static_cast<std::string*> (s->ctx)->append (static_cast<const char*> (data), size);
                                    return (std::int64_t) size;
                                } };

        // Aborting turns a refused save into a crash that the fuzzer reports.
        if (! state->save (plugin, &stream))
            std::abort();

        return bytes;
    }

    const clap_plugin_factory_t& factory()
    {
        // Runs init once, with an empty path; its result is not checked.
        static const auto* f = []
        {
            clap_entry.init ("");
            return static_cast<const clap_plugin_factory_t*> (clap_entry.get_factory (CLAP_PLUGIN_FACTORY_ID));
        }();
        return *f;
    }

    const clap_plugin_t* create()
    {
        // Always takes the first descriptor. init's result is ignored, so every input starts from
        // a freshly made plug-in.
        const auto* plugin = factory().create_plugin (&factory(), &host, factory().get_plugin_descriptor (&factory(), 0)->id);
        plugin->init (plugin);
        return plugin;
    }
}

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    // seedEmptyCorpusFolders is given the command line and a callback that writes the seed files
    // into a folder.
    seedEmptyCorpusFolders (*argc, *argv, [] (const std::string& folder)
                            {
                                // A state the plug-in saved, at the defaults and with every control moved.
                                const auto* plugin = create();
                                const auto* state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));

                                // Seed 0 is saved at the defaults. The flush at the end of the
                                // first pass moves parameters 0 to 4, so seed 1 is saved with them
                                // moved. The second flush changes nothing that is saved.
                                for (int seed = 0; seed < 2; ++seed)
                                {
                                    // The leading byte is the piece-size byte, so these seeds are
                                    // read back in pieces of 17 bytes.
                                    const auto bytes = "\x10" + save (plugin, state);

                                    if (auto* file = std::fopen ((folder + "/seed-" + std::to_string (seed)).c_str(), "wb"))
                                    {
                                        std::fwrite (bytes.data(), 1, bytes.size(), file);
                                        std::fclose (file);
                                    }

                                    clap_event_param_value_t events[5] {};
                                    const double values[] { 9000.0, 77.7, 12.5, 1.0, 3.0 };

                                    for (std::uint32_t i = 0; i < 5; ++i)
                                    {
                                        events[i].header = { sizeof (events[i]), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                                        events[i].param_id = i;
                                        events[i].value = values[i];
                                    }

                                    // The list hands out the five events straight from the array,
                                    // which it reaches through ctx.
                                    clap_input_events_t in { events, [] (const clap_input_events_t*) -> std::uint32_t { return 5; },
                                                             [] (const clap_input_events_t* l, std::uint32_t i)
                                                             { return &static_cast<const clap_event_param_value_t*> (l->ctx)[i].header; } };
                                    // Every output event is accepted and dropped.
                                    clap_output_events_t out { nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) { return true; } };
                                    static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS))->flush (plugin, &in, &out);
                                }

                                plugin->destroy (plugin); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // An empty input has no piece-size byte, so it is skipped.
    if (size < 1)
        return 0;

    // Maps the first byte to a piece size of 1 to 256: 0 gives 1, and 255 gives 256.
    const auto piece = (std::size_t) data[0] + 1;
    const auto* plugin = create();
    const auto* state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));

    if (load (plugin, state, data + 1, size - 1, piece))
    {
        // What it took plays finite audio, and saves to bytes it takes again as they are.
        if (! plugin->activate (plugin, 48000.0, 1, 512))
            std::abort();

        // Both channels get the same sine with a peak of 0.9.
        std::vector<float> left (512), right (512);

        for (std::size_t i = 0; i < 512; ++i)
            left[i] = right[i] = (float) std::sin ((double) i * 0.3) * 0.9f;

        float* channels[] { left.data(), right.data() };
        clap_audio_buffer_t audio {};
        audio.data32 = channels;
        audio.channel_count = 2;
        clap_input_events_t none { nullptr, [] (const clap_input_events_t*) -> std::uint32_t
                                   { return 0; },
                                   [] (const clap_input_events_t*, std::uint32_t) -> const clap_event_header_t*
                                   { return nullptr; } };
        clap_output_events_t out { nullptr, [] (const clap_output_events_t*, const clap_event_header_t*)
                                   { return true; } };
        clap_process_t process {};
        process.frames_count = 512;
        // The same buffers serve as input and output, so the plug-in works in place. The buffers
        // are not refilled, so each later block processes the previous block's output.
        process.audio_inputs = process.audio_outputs = &audio;
        process.audio_inputs_count = process.audio_outputs_count = 1;
        process.in_events = &none;
        process.out_events = &out;

        for (int block = 0; block < 4; ++block)
        {
            plugin->process (plugin, &process);

            // Only the left channel is checked, and any non-finite sample or any magnitude above
            // 16 aborts.
            for (const auto sample : left)
                if (! std::isfinite (sample) || std::abs (sample) > 16.0f)
                    std::abort();
        }

        // Deactivates before saving. The round trip then loads the saved bytes into a fresh
        // instance in 4096-byte pieces and requires its own save to match byte for byte.
        plugin->deactivate (plugin);
        const auto saved = save (plugin, state);
        const auto* again = create();
        const auto* againState = static_cast<const clap_plugin_state_t*> (again->get_extension (again, CLAP_EXT_STATE));

        // The || stops at a failed load, so the second save only runs when the state was taken.
        if (! load (again, againState, reinterpret_cast<const std::uint8_t*> (saved.data()), saved.size(), 4096) || save (again, againState) != saved)
            std::abort();

        again->destroy (again);
    }

    // A rejected state skips all the checks; the instance is destroyed either way.
    plugin->destroy (plugin);
    return 0;
}
