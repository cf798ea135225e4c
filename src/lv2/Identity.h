#pragma once

// The build passes the plug-in's URI, the one projects already hold (an
// identifier, never fetched).
#ifndef GLIMRA_LV2_URI
#    error "GLIMRA_LV2_URI must be defined by the build"
#endif

/** The LV2 plug-in's identifiers: the UI, the saved-state keys and the
    presets hang off its URI.
*/
namespace Lv2Identity
{
    inline constexpr const char* pluginUri = GLIMRA_LV2_URI;
    inline constexpr const char* uiUri = GLIMRA_LV2_URI ":UI";

    /** Where the plug-in's earlier build kept its whole state and its program. */
    inline constexpr const char* legacyStateKey = GLIMRA_LV2_URI ":StateString";
    inline constexpr const char* legacyProgramKey = GLIMRA_LV2_URI ":Program";

    /** Values the plug-in still holds from such a state, until the host moves the port. */
    inline constexpr const char* heldValueKeyPrefix = GLIMRA_LV2_URI "#held-";

    /** Factory preset n (from 1) is this followed by n, as earlier builds named them. */
    inline constexpr const char* presetUriPrefix = GLIMRA_LV2_URI ":preset";

    inline constexpr const char* dspBinary = "glimra_dsp.so";
    inline constexpr const char* uiBinary = "glimra_ui.so";
}
