#pragma once

#include "AudioFiles.h"
#include "AudioInput.h"
#include "FrequencyAnalysis.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** What a render did, measured on its input and output as they passed. */
struct RenderSummary
{
    LevelSummary input, output;
    double addedAboveCornerDb = 0.0;   ///< output over input energy above the corner; NaN if none
    double realtimeFactor = 0.0;
    Spectrum inputSpectrum, outputSpectrum;
    double cornerHz = 0.0;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 frames = 0;
    juce::int64 clippedSamples = 0;    ///< output samples beyond full scale, in an integer format
    int bits = 32;

    double seconds() const noexcept   { return sampleRate > 0.0 ? (double) frames / sampleRate : 0.0; }

    /** The levels, the added energy and the speed in one line. */
    juce::String toLine() const;

    /** What the listener should know: clipping in the output. Empty when none. */
    juce::String clippingWarning() const;
};

/** Streams the input through the prepared plug-in into the output, in blocks
    of blockSize, measuring levels and spectra on the way; memory does not
    depend on the length. Ends where the input's audio really ends. Reports
    progress (0 to 1) after each block. Returns false with a message when
    writing fails; the output is then left uncommitted.
*/
bool renderStream (juce::AudioPluginInstance& plugin, AudioInput& input, WavOutput& output, int blockSize, int bits,
                   double cornerHz, RenderSummary& summary, juce::String& error,
                   const std::function<void (double fractionDone)>& progress = {});

/** "-6.0", or "-inf" for silence. */
juce::String formatDecibels (double db);

/** "+6.2 dB", or "n/a" when there was nothing to compare. */
juce::String formatGain (double db);
