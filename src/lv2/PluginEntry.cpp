// The LV2 plug-in's C entry points: the descriptor, and the state interface
// that reads what earlier builds saved. Needs no host feature at all.

#include "Identity.h"
#include "FactoryPresets.h"
#include "Plugin.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/atom/atom.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace
{
    struct Instance
    {
        explicit Instance (double rate) : plugin (rate) {}

        Lv2Plugin plugin;

        // Present only when the host maps URIs; without it there is no state.
        struct
        {
            LV2_URID legacyState = 0, legacyProgram = 0, atomString = 0, atomInt = 0, atomFloat = 0;
            LV2_URID held[Params::table.size()] {};
        } urids;
    };

    const void* featureData (const LV2_Feature* const* features, const char* uri)
    {
        for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
            if (std::strcmp ((*f)->URI, uri) == 0)
                return (*f)->data;

        return nullptr;
    }

    LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
    {
        // A rate the engine does not run at (zero, subnormal, infinite or
        // absurd) is refused, as LV2 lets a plug-in refuse to instantiate.
        if (! dsp::isSupportedSampleRate (rate))
            return nullptr;

        auto* instance = new (std::nothrow) Instance (rate);

        if (instance == nullptr)
            return nullptr;

        if (auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map)))
        {
            auto& u = instance->urids;
            u.legacyState = map->map (map->handle, Lv2Identity::legacyStateKey);
            u.legacyProgram = map->map (map->handle, Lv2Identity::legacyProgramKey);
            u.atomString = map->map (map->handle, LV2_ATOM__String);
            u.atomInt = map->map (map->handle, LV2_ATOM__Int);
            u.atomFloat = map->map (map->handle, LV2_ATOM__Float);

            for (std::size_t i = 0; i < Params::table.size(); ++i)
                u.held[i] = map->map (map->handle, (std::string (Lv2Identity::heldValueKeyPrefix) + Params::table[i].id).c_str());
        }

        return instance;
    }

    Lv2Plugin& pluginOf (LV2_Handle h)   { return static_cast<Instance*> (h)->plugin; }

    //==============================================================================
    // The host keeps the parameters with its ports. The state holds only values
    // the host does not know: those a restored earlier state gave, while they
    // still win over their ports, so that saving such a project again keeps them.
    LV2_State_Status save (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
    {
        auto* instance = static_cast<Instance*> (h);

        if (instance->urids.atomFloat == 0)
            return LV2_STATE_SUCCESS;

        const auto& held = instance->plugin.getHeldValues();

        for (std::size_t i = 0; i < held.size(); ++i)
            if (held[i].active)
                store (handle, instance->urids.held[i], &held[i].value, sizeof (float), instance->urids.atomFloat,
                       LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);

        return LV2_STATE_SUCCESS;
    }

    LV2_State_Status restore (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
    {
        auto* instance = static_cast<Instance*> (h);
        const auto& u = instance->urids;

        if (u.atomFloat == 0)
            return LV2_STATE_SUCCESS;

        LegacyState::Values values;
        std::size_t size = 0;
        uint32_t type = 0, flags = 0;

        // The earlier build's presets held a program number...
        if (const auto* data = retrieve (handle, u.legacyProgram, &size, &type, &flags);
            data != nullptr && type == u.atomInt && size == sizeof (int32_t))
        {
            int32_t program;
            std::memcpy (&program, data, sizeof program);

            if (program >= 0 && (std::size_t) program < Presets::factoryValues.size())
            {
                const auto& p = Presets::factoryValues[(std::size_t) program];
                values = { p.freq, p.amount, p.mix, std::nullopt };
            }
        }
        // ...its projects the whole parameter tree, as text.
        else if (const auto* text = retrieve (handle, u.legacyState, &size, &type, &flags);
                 text != nullptr && type == u.atomString)
        {
            if (const auto bytes = LegacyState::decodeBase64 (std::string_view (static_cast<const char*> (text), strnlen (static_cast<const char*> (text), size))))
                values = LegacyState::readParameterTree (bytes->data(), bytes->size());
        }

        // This build's own: values still held when the project was saved.
        for (std::size_t i = 0; i < Params::table.size(); ++i)
            if (const auto* data = retrieve (handle, u.held[i], &size, &type, &flags);
                data != nullptr && type == u.atomFloat && size == sizeof (float))
            {
                float value;
                std::memcpy (&value, data, sizeof value);
                values[i] = Params::clamp (Params::table[i], value);
            }

        instance->plugin.holdValues (values);
        return LV2_STATE_SUCCESS;
    }

    const void* extensionData (const char* uri)
    {
        static const LV2_State_Interface state { save, restore };
        return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
    }

    const LV2_Descriptor descriptor {
        Lv2Identity::pluginUri,
        instantiate,
        [] (LV2_Handle h, uint32_t port, void* data) { pluginOf (h).connect (port, data); },
        [] (LV2_Handle h) { pluginOf (h).activate(); },
        [] (LV2_Handle h, uint32_t n) { pluginOf (h).run (n); },
        [] (LV2_Handle) {},
        [] (LV2_Handle h) { delete static_cast<Instance*> (h); },
        extensionData
    };
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
