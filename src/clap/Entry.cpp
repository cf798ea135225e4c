// The module's one entry point: the factory of its one plug-in.

#include "ClapPlugin.h"
#include "model/Product.h"

#include <clap/entry.h>
#include <clap/plugin-factory.h>
#include <clap/plugin-features.h>

#include <cstring>

namespace
{
    // The list is null-terminated, as CLAP reads it.
    const char* features[] { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_DISTORTION, CLAP_PLUGIN_FEATURE_MIXING,
                             CLAP_PLUGIN_FEATURE_MASTERING, CLAP_PLUGIN_FEATURE_STEREO, CLAP_PLUGIN_FEATURE_MONO, nullptr };

    // The three empty strings are the url, manual and support links.
    const clap_plugin_descriptor_t descriptor {
        CLAP_VERSION_INIT,
        GLIMRA_CLAP_ID,
        Product::name,
        Product::maker,
        "",
        "",
        "",
        Product::version,
        "Harmonic exciter for the top of a mono or stereo signal",
        features,
    };

    // The factory offers exactly one plug-in, at index 0.
    const clap_plugin_factory_t factory {
        [] (const clap_plugin_factory_t*) -> std::uint32_t
        { return 1; },
        [] (const clap_plugin_factory_t*, std::uint32_t index)
        { return index == 0 ? &descriptor : nullptr; },
        [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t*
        {
            // A host with an incompatible CLAP version, or a request for any other id, gets no
            // plug-in.
            if (host == nullptr || id == nullptr || std::strcmp (id, descriptor.id) != 0 || ! clap_version_is_compatible (host->clap_version))
                return nullptr;

            // The plug-in is made on the heap, and the host receives its clap_plugin_t.
            return (new ClapPlugin (host, &descriptor))->clapPlugin();
        },
    };
}

// init always succeeds and deinit does nothing. Only the plug-in factory is returned; any other id
// gets null.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry {
    CLAP_VERSION_INIT,
    [] (const char*)
    { return true; },
    [] {},
    [] (const char* id) -> const void*
    { return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr; },
};
