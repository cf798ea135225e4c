#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loading a VST3 or LV2 bundle (told apart by the .vst3 or .lv2 folder
    name) through JUCE's hosting, the way a DAW does. Call on the message
    thread, with JUCE's GUI subsystem initialised.
*/
namespace hostkit
{
    /** Where scripts/build.sh installs the plug-in, ~/.vst3/QEL GLIMRA.vst3;
        when that is missing and the program runs from a package's bin folder,
        the package's own copy in ../lib/vst3.
    */
    juce::File installedBundle();

    /** The plug-ins the bundle describes. */
    juce::OwnedArray<juce::PluginDescription> describeBundle (const juce::File& bundle);

    /** Creates an instance of the bundle's first audio effect and prepares it
        for the rate and block size (stereo in, stereo out unless channels is 1;
        an LV2 plug-in without a mono layout stays stereo, for dual mono).
        Returns nullptr and sets error when anything fails, or when the bundle
        is an LV2 plug-in of which the standard LV2 folders hold another copy
        (lilv, as LV2 hosts do, would load that copy instead).
    */
    std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle,
                                                           double sampleRate,
                                                           int blockSize,
                                                           int channels,
                                                           juce::String& error);

    /** Finds one of the plug-in's own parameters by its name ("Freq"…): in
        the LV2, ours rather than the host's bypass of LV2's "enabled" port.
    */
    juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& name);
}
