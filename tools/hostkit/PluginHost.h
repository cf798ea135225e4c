#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loading a VST3 or LV2 bundle (told apart by the .vst3 or .lv2 folder
    name) through JUCE's hosting, or a .clap file through our own
    (ClapPluginInstance.h), the way a DAW does. Call on the message
    thread, with JUCE's GUI subsystem initialised.
*/
namespace hostkit
{
    /** The user's copy, ~/.vst3/QEL GLIMRA.vst3 (scripts/build.sh's, or the
        portable archive's install.sh as a user); when that is missing, the copy
        installed beside this program, found from its real path wherever it is
        run from: ../lib/vst3 from a bin folder (/usr/bin from the package,
        /usr/local/bin from install.sh --system), ~/.vst3 from ~/.local/bin.
        With none there, the user's path, for the error to name.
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
