// The LV2 plug-in's C entry points, each forwarding to Lv2Plugin. Needs no
// host feature at all; with a URI map, the plug-in has its state.

#include "Identity.h"
#include "Plugin.h"

#include <lv2/core/lv2.h>

#include <cstring>
#include <new>

namespace
{
    const void* featureData (const LV2_Feature* const* features, const char* uri)
    {
        for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
            if (std::strcmp ((*f)->URI, uri) == 0)
                return (*f)->data;

        return nullptr;
    }

    Lv2Plugin& pluginOf (LV2_Handle h) { return *static_cast<Lv2Plugin*> (h); }

    LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
    {
        // A rate the engine does not run at (zero, subnormal, infinite or
        // absurd) is refused, as LV2 lets a plug-in refuse to instantiate.
        if (! dsp::isSupportedSampleRate (rate))
            return nullptr;

        auto* plugin = new (std::nothrow) Lv2Plugin (rate);

        if (plugin != nullptr)
            if (auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map)))
                plugin->mapUris (*map);

        return plugin;
    }

    LV2_State_Status save (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
    {
        return pluginOf (h).saveState (store, handle);
    }

    LV2_State_Status restore (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
    {
        return pluginOf (h).restoreState (retrieve, handle);
    }

    const void* extensionData (const char* uri)
    {
        static const LV2_State_Interface state { save, restore };
        return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
    }

    const LV2_Descriptor descriptor {
        Lv2Identity::pluginUri,
        instantiate,
        [] (LV2_Handle h, uint32_t port, void* data)
        { pluginOf (h).connect (port, data); },
        [] (LV2_Handle h)
        { pluginOf (h).activate(); },
        [] (LV2_Handle h, uint32_t n)
        { pluginOf (h).run (n); },
        [] (LV2_Handle) {},
        [] (LV2_Handle h)
        { delete static_cast<Lv2Plugin*> (h); },
        extensionData
    };
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
