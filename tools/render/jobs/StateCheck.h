#pragma once

#include <cstddef>
#include <string>

/** Checks a --state file's bytes before a plug-in host's parser sees them.
    Neither JUCE's XML parser (recursive: a few tens of kilobytes of nested
    elements overflow the stack) nor lilv (which crashes on Turtle without a
    preset subject) is safe on bytes from strangers. Each check accepts only
    the shape this tool's --save-state writes for the plug-in and returns the
    reason when the bytes are anything else, or an empty string. Neither
    recurses or allocates beyond a small multiple of the input.
*/
namespace statecheck
{
    /** The largest state file taken: a saved state is a few kilobytes. */
    constexpr std::size_t largestState = 1 << 20;

    /** JUCE's VST3 host state: "VC2!", a length, then XML of exactly
        <VST3PluginState> holding <IComponent> (the plug-in's own state, its
        parameter tree first) and optionally <IEditController>, each a JUCE
        base64 text whose declared size matches its characters.
    */
    std::string checkVst3State (const void* data, std::size_t size);

    /** An LV2 preset in Turtle, as lilv writes it: parsed by serd (lilv's
        own parser) after its nesting is bounded; exactly one subject that is
        a pset:Preset, applying to pluginUri.
    */
    std::string checkLv2State (const void* data, std::size_t size, const std::string& pluginUri);

    /** The CLAP's state: exactly one complete saved tree of its own type
        (the plug-in checks its contents again as it loads them).
    */
    std::string checkClapState (const void* data, std::size_t size);

    /** What the bytes look like, for a refusal: "a VST3 state", "an LV2 state (Turtle)", "a CLAP state" or "". */
    std::string guessKind (const void* data, std::size_t size);
}
