#pragma once

#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The plug-in instance a render uses, kept from file to file: loaded and
    set up for the first file, then only restarted from rest for each next
    file of the same rate and channel count, so every file sounds as if it
    were rendered alone while the load is paid once. Use on the message thread.
*/
class PluginSlot
{
public:
    PluginSlot();
    ~PluginSlot();

    /** Readies an instance for a file (the plug-in itself runs at
        sampleRate times options.oversample). False with a message on failure.
    */
    bool prepareFor (const RenderOptions& options, double sampleRate, int channels, juce::String& error);

    juce::AudioPluginInstance& get() const noexcept { return *plugin; }

    juce::String settings; ///< "Freq 3.00 kHz, Amount 40%, Mix 35%"
    double cornerHz = 0.0;
    int loads = 0; ///< instances made so far

private:
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    double preparedRate = 0.0;
    int preparedChannels = 0;
};
