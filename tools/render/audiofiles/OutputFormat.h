#pragma once

#include <juce_core/juce_core.h>

/** A file format the render tool writes, chosen by the output's extension. */
struct OutputFormat
{
    enum Kind
    {
        wav,
        aiff,
        flac
    };

    Kind kind;
    const char* name; ///< "WAV"
    int defaultBits; ///< what the format holds best
    juce::Array<int> bits; ///< the sample sizes it can hold
    bool floatAt32; ///< 32 bits means float (else integer)

    /** The format the file's extension names (.wav, .aif, .aiff, .flac, any case), or nullptr. */
    static const OutputFormat* forFile (const juce::File& file);

    /** Checks that the file can be written with bits (0: the format's default)
        and returns the bits to use; 0 with a message when it cannot.
    */
    static int resolveBits (const juce::File& file, int requestedBits, juce::String& error);
};
