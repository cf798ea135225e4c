#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loading a VST3 bundle through JUCE's hosting, the way a DAW does. Call on
    the message thread, with JUCE's GUI subsystem initialised.
*/
namespace hostkit
{
    /** Where scripts/build.sh installs the plug-in: ~/.vst3/QEL GLIMRA.vst3. */
    juce::File installedBundle();

    /** The classes the module's factory describes as audio effects. */
    juce::OwnedArray<juce::PluginDescription> describeBundle (const juce::File& bundle);

    /** Creates an instance of the bundle's first audio effect and prepares it
        for the rate and block size (stereo in, stereo out unless channels is 1).
        Returns nullptr and sets error when anything fails.
    */
    std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle,
                                                           double sampleRate,
                                                           int blockSize,
                                                           int channels,
                                                           juce::String& error);

    /** Finds a parameter of the instance by its VST3-visible name ("Freq"…). */
    juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& name);
}
