#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What the command line asks glimra-render to do. */
struct RenderOptions
{
    juce::File plugin;                      ///< the VST3 or LV2 bundle to load
    juce::Array<juce::File> inputs;         ///< files or folders of files
    juce::File output;                      ///< a file, or the folder for a batch
    juce::String preset;                    ///< a program name, or its number 1 to 5
    std::optional<float> freq, amount, mix; ///< plain values: Hz, percent, percent
    bool bypass = false;
    int blockSize = 512;
    int bits = 32;
    int jobs = 0;                           ///< files rendered at once; 0 means one per core
    juce::File stateIn, stateOut;
    juce::File spectrum;                    ///< PNG of the input and output spectra
    juce::File demoFolder;                  ///< --demo: render the built-in demo there
    bool list = false, help = false;
};

/** Parses the arguments (without the program name). Returns nothing and sets
    error when they are not usable; checks ranges but touches no file.
*/
std::optional<RenderOptions> parseOptions (const juce::StringArray& args, juce::String& error);

/** The --help text. */
juce::String usageText();
