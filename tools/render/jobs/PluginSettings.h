#pragma once

#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** Puts the hosted plug-in in the state the options ask for, in order:
    --state, --preset, the parameter values, --bypass. Each step reaches the
    plug-in's audio side through a silent block, as a host's would; then the
    plug-in is prepared afresh, so the render starts from rest at the chosen
    settings. Returns false with a message when a setting is refused.
*/
bool applySettings (juce::AudioPluginInstance& plugin, const RenderOptions& options,
                    double sampleRate, juce::String& error);

/** Prepares the plug-in afresh, so the next audio starts from rest at its
    current settings, as if from a new instance. Call on the message thread.
*/
void restartFromRest (juce::AudioPluginInstance& plugin, double sampleRate);

/** The corner frequency the plug-in shows, in Hz. */
double cornerFrequency (juce::AudioPluginInstance& plugin);

/** "Freq 3.00 kHz, Amount 40%, Mix 35%" (and ", bypassed"). */
juce::String describeSettings (juce::AudioPluginInstance& plugin);

/** The plug-in's identity, parameters with their texts, and programs. */
juce::String listPlugin (juce::AudioPluginInstance& plugin, const juce::File& bundle);
