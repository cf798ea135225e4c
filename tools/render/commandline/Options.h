#pragma once

#include "Quantiser.h"

#include <juce_core/juce_core.h>

#include <optional>

/** What the command line asks glimra-render to do. */
struct RenderOptions
{
    juce::File plugin; ///< the VST3 or LV2 bundle to load
    juce::Array<juce::File> inputs; ///< files or folders of files
    juce::File output; ///< a file, or the folder for a batch
    juce::String preset; ///< a program name, or its number 1 to 5
    std::optional<float> freq, amount, mix; ///< plain values: Hz, percent, percent
    bool bypass = false;
    int blockSize = 512;
    int bits = 0; ///< 16, 24 or 32; 0 means the output format's best
    Quantiser::Dither dither = Quantiser::Dither::tpdf; ///< for 16 and 24-bit output
    int jobs = 0; ///< files rendered at once; 0 means one per core
    int oversample = 1; ///< the plug-in runs at this multiple of the rate
    bool loudness = false; ///< EBU R 128 loudness and true peak in and out
    bool matchLoudness = false; ///< the output at the input's integrated loudness
    bool skipExisting = false; ///< a batch leaves outputs already there alone
    juce::File stateIn, stateOut;
    juce::MemoryBlock state; ///< --state's bytes, read and checked before any plug-in loads
    juce::File spectrum; ///< PNG of the input and output spectra
    juce::File demoFolder; ///< --demo: render the built-in demo there
    bool list = false, help = false;
};

/** Parses the arguments (without the program name) with getopt_long, so
    GNU's conventions hold (--opt=value, unambiguous abbreviations, "--").
    Returns nothing and sets error when they are not usable; checks ranges
    but touches no file.
*/
std::optional<RenderOptions> parseOptions (const juce::StringArray& args, juce::String& error);

/** The --help text. */
juce::String usageText();
