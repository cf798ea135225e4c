#pragma once

#include "Options.h"
#include "FrequencyAnalysis.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** Puts the hosted plug-in in the state the options ask for, in order:
    --state, --preset, the parameter values, --bypass. Each step reaches the
    plug-in's audio side through a silent block, as a host's would; then the
    plug-in is prepared afresh, so the render starts from rest at the chosen
    settings. Returns false with a message when a setting is refused.
*/
bool applySettings (juce::AudioPluginInstance& plugin, const RenderOptions& options,
                    double sampleRate, juce::String& error);

/** Processes the audio in place in blocks of blockSize, the last one shorter. */
void renderInPlace (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio, int blockSize,
                    const std::function<void (double fractionDone)>& progress = {});

/** The corner frequency the plug-in shows, in Hz. */
double cornerFrequency (juce::AudioPluginInstance& plugin);

/** "Freq 3.00 kHz, Amount 40%, Mix 35%" (and ", bypassed"). */
juce::String describeSettings (juce::AudioPluginInstance& plugin);

/** The plug-in's identity, parameters with their texts, and programs. */
juce::String listPlugin (juce::AudioPluginInstance& plugin, const juce::File& bundle);

/** What a render did, measured on its input and output. */
struct RenderSummary
{
    LevelSummary input, output;
    double addedAboveCornerDb = 0.0;   ///< output over input energy above the corner; NaN if none
    double realtimeFactor = 0.0;
    Spectrum inputSpectrum, outputSpectrum;
    double cornerHz = 0.0;

    juce::String toLine() const;
};

/** "-6.0", or "-inf" for silence. */
juce::String formatDecibels (double db);

/** "+6.2 dB", or "n/a" when there was nothing to compare. */
juce::String formatGain (double db);

RenderSummary summarise (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                         double sampleRate, double cornerHz, double secondsTaken);
