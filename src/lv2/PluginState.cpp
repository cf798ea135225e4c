// The LV2 plug-in's saved state: what earlier builds saved, and the values it
// still holds from them.

#include "Identity.h"
#include "Plugin.h"
#include "model/FactoryPresets.h"

#include <lv2/atom/atom.h>

#include <cstring>
#include <string>
#include <string_view>

// Each key is mapped once here, and this must run before saveState or restoreState. If the float
// type maps to zero, both of them store and read nothing.
void Lv2Plugin::mapUris (const LV2_URID_Map& map)
{
    urids.legacyState = map.map (map.handle, Lv2Identity::legacyStateKey);
    urids.legacyProgram = map.map (map.handle, Lv2Identity::legacyProgramKey);
    urids.atomString = map.map (map.handle, LV2_ATOM__String);
    urids.atomInt = map.map (map.handle, LV2_ATOM__Int);
    urids.atomFloat = map.map (map.handle, LV2_ATOM__Float);

    // A held value's key is the prefix followed by the parameter's id, so the key follows the
    // parameter rather than its place in the table.
    for (std::size_t i = 0; i < Params::table.size(); ++i)
        urids.held[i] = map.map (map.handle, (std::string (Lv2Identity::heldValueKeyPrefix) + Params::table[i].id).c_str());
}

LV2_State_Status Lv2Plugin::saveState (LV2_State_Store_Function store, LV2_State_Handle handle) const
{
    // Without a map nothing is stored, yet the host is still told the save succeeded.
    if (urids.atomFloat == 0)
        return LV2_STATE_SUCCESS;

    // Only values still active are stored, each as one POD float. A value stops being active once
    // its port has moved.
    for (std::size_t i = 0; i < held.size(); ++i)
        if (held[i].active)
            store (handle, urids.held[i], &held[i].value, sizeof (float), urids.atomFloat, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);

    return LV2_STATE_SUCCESS;
}

LV2_State_Status Lv2Plugin::restoreState (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (urids.atomFloat == 0)
        return LV2_STATE_SUCCESS;

    // Every entry starts empty, and holdValues leaves any parameter whose entry stays empty as it
    // was.
    LegacyState::Values values;
    std::size_t size = 0;
    uint32_t type = 0, flags = 0;

    // The earlier build's presets held a program number...
    if (const auto* data = retrieve (handle, urids.legacyProgram, &size, &type, &flags);
        data != nullptr && type == urids.atomInt && size == sizeof (int32_t))
    {
        int32_t program;
        std::memcpy (&program, data, sizeof program);

        // A program number outside the factory list gives no values.
        if (program >= 0 && (std::size_t) program < Presets::factoryValues.size())
        {
            const auto& preset = Presets::factoryValues[(std::size_t) program].values;

            for (std::size_t i = 0; i < preset.size(); ++i)
                values[i] = preset[i];
        }
    }
    // ...its projects the whole parameter tree, as text.
    else if (const auto* text = retrieve (handle, urids.legacyState, &size, &type, &flags);
             text != nullptr && type == urids.atomString)
    {
        // strnlen stops at the string's terminating NUL and never reads past size bytes. Text that
        // is not JUCE base-64 gives no values.
        if (const auto bytes = LegacyState::decodeBase64 (std::string_view (static_cast<const char*> (text), strnlen (static_cast<const char*> (text), size))))
            values = LegacyState::readParameterTree (bytes->data(), bytes->size());
    }

    // This build's own: values still held when the project was saved.
    for (std::size_t i = 0; i < Params::table.size(); ++i)
        if (const auto* data = retrieve (handle, urids.held[i], &size, &type, &flags);
            data != nullptr && type == urids.atomFloat && size == sizeof (float))
        {
            float value;
            std::memcpy (&value, data, sizeof value);
            // A value this build held wins over the program's or the tree's value for the same
            // parameter.
            values[i] = Params::clamp (Params::table[i], value);
        }

    // Each parameter given a value is held anew with portSeen false, so the next run records its
    // port's current value as the one to compare against.
    holdValues (values);
    return LV2_STATE_SUCCESS;
}
