#pragma once

// Three stable CLAP extensions the header set we build against (CLAP 1.1.1
// as Debian carries it) leaves out, declared from the CLAP documentation:
// the same identifiers and layouts as CLAP's own headers, so a host built
// against the full set talks to these unchanged.

#include <clap/plugin.h>
#include <clap/string-sizes.h>

#include <cstdint>

extern "C"
{
    /** Whether the host renders in real time or offline. */
    static constexpr char CLAP_EXT_RENDER[] = "clap.render";

    enum
    {
        CLAP_RENDER_REALTIME = 0,
        CLAP_RENDER_OFFLINE = 1,
    };
    typedef int32_t clap_plugin_render_mode;

    typedef struct clap_plugin_render
    {
        bool (*has_hard_realtime_requirement) (const clap_plugin_t* plugin);
        bool (*set) (const clap_plugin_t* plugin, clap_plugin_render_mode mode);
    } clap_plugin_render_t;

    /** How long the plug-in keeps sounding after its input falls silent. */
    static constexpr char CLAP_EXT_TAIL[] = "clap.tail";

    typedef struct clap_plugin_tail
    {
        uint32_t (*get) (const clap_plugin_t* plugin);
    } clap_plugin_tail_t;

    /** Port layouts a host may choose between (mono or stereo, for us). */
    static constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";

    typedef struct clap_audio_ports_config
    {
        clap_id id;
        char name[CLAP_NAME_SIZE];
        uint32_t input_port_count;
        uint32_t output_port_count;
        bool has_main_input;
        uint32_t main_input_channel_count;
        const char* main_input_port_type;
        bool has_main_output;
        uint32_t main_output_channel_count;
        const char* main_output_port_type;
    } clap_audio_ports_config_t;

    typedef struct clap_plugin_audio_ports_config
    {
        uint32_t (*count) (const clap_plugin_t* plugin);
        bool (*get) (const clap_plugin_t* plugin, uint32_t index, clap_audio_ports_config_t* config);
        bool (*select) (const clap_plugin_t* plugin, clap_id config_id);
    } clap_plugin_audio_ports_config_t;
}
