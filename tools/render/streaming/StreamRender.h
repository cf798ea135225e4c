#pragma once

#include "AudioFiles.h"
#include "AudioInput.h"
#include "FrequencyAnalysis.h"
#include "Levels.h"
#include "Loudness.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** How one pass of audio goes through the plug-in, and what is measured on the way. */
struct StreamSettings
{
    int blockSize = 512;
    int oversample = 1; ///< 1, or the factor the plug-in runs at (prepared for it)
    double cornerHz = 0.0;
    bool spectra = false; ///< the input's and output's spectra (--spectrum, --demo)
    bool loudness = false; ///< integrated loudness and true peak of input and output
    float outputGain = 1.0f; ///< applied after the plug-in (--match-loudness)
    bool bypassed = false; ///< the plug-in's bypass is on: it adds nothing, so that is not measured
};

/** What a render did, measured on its input and output as they passed. */
struct RenderSummary
{
    LevelSummary input, output;
    LoudnessSummary inputLoudness, outputLoudness;
    bool hasLoudness = false;
    bool bypassed = false; ///< rendered with the plug-in's bypass on
    double addedAboveCornerDb = 0.0; ///< output over input energy above the corner; NaN if none
    double matchGainDb = std::nan (""); ///< the gain --match-loudness applied
    double realtimeFactor = 0.0;
    Spectrum inputSpectrum, outputSpectrum;
    double cornerHz = 0.0;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 frames = 0;
    juce::int64 clippedSamples = 0; ///< output samples beyond full scale, in an integer format
    long long interSampleOvers = -1; ///< ms with true peak over 0 dBTP, in an integer format; -1 when not measured
    int bits = 32;
    bool integerOutput = false;

    double seconds() const noexcept { return sampleRate > 0.0 ? (double) frames / sampleRate : 0.0; }

    /** The levels, the loudness, the added energy and the speed in one line. */
    juce::String toLine() const;

    /** What the listener should know: clipping in the output. Empty when none. */
    juce::String clippingWarning() const;
};

/** Streams the input through the prepared plug-in (or, with none, unchanged
    but for the gain) into the output, in blocks, measuring what the settings
    ask for on the way; memory does not depend on the length. Ends where the input's
    audio really ends, or early with an error when an interruption is asked
    for. Reports progress (0 to 1) after each block. Returns false with a
    message when writing fails; the output is then left uncommitted.
*/
bool renderStream (juce::AudioPluginInstance* plugin, AudioInput& input, AudioOutput* output, const StreamSettings& settings,
                   RenderSummary& summary, juce::String& error,
                   const std::function<void (double fractionDone)>& progress = {});

/** "-6.0", or "-inf" for silence. */
juce::String formatDecibels (double db);

/** "+6.2 dB", or "n/a" when there was nothing to compare. */
juce::String formatGain (double db);
