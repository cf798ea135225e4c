#pragma once

#include "FrequencyAnalysis.h"

#include <juce_graphics/juce_graphics.h>

/** A picture of what the plug-in did: the input's and output's average
    spectra on a log-frequency, dB axis, the added energy shaded and the
    corner frequency marked, in the plug-in's palette.
*/
juce::Image plotSpectra (const Spectrum& input, const Spectrum& output, double cornerHz,
                         const juce::String& title, const juce::String& subtitle);

bool writePng (const juce::Image& image, const juce::File& file, juce::String& error);
