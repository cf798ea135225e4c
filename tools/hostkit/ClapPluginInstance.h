#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** A CLAP plug-in as a JUCE AudioPluginInstance, so the render tool and the
    bundle tests drive all three formats the same way. JUCE 8 hosts VST3 and
    LV2 but not CLAP: this is a small host of our own, on the CLAP headers.

    The plug-in's parameters become JUCE parameters (plain values mapped
    onto 0..1 over each one's range); a change reaches the plug-in as a
    parameter event at the start of the next block, or through flush() when
    no block runs. CLAP 1.1 gives a host no presets from the plug-in, so the
    factory presets are offered as programs here, set through the
    parameters, as a CLAP host's user would set them.
*/
namespace hostkit
{
    /** Opens the .clap file and makes an instance of its first plug-in, or
        returns nullptr and says why.
    */
    std::unique_ptr<juce::AudioPluginInstance> loadClap (const juce::File& file, juce::String& error);
}
