/*
 * Maps an output file's extension to one of three fixed format descriptions and checks a requested
 * bit depth against that format. forFile() returns a pointer into a function-static table, so the
 * pointer stays valid for the rest of the program. resolveBits() looks up the format first; it
 * returns 0 with a message naming either the extension or the sizes the format allows.
 */
#include "OutputFormat.h"

const OutputFormat* OutputFormat::forFile (const juce::File& file)
{
    // JUCE's AIFF writer stores 16 or 24-bit integers, no float.
    static const OutputFormat formats[] {
        { wav, "WAV", 32, { 16, 24, 32 }, true },
        { aiff, "AIFF", 24, { 16, 24 }, false },
        { flac, "FLAC", 24, { 16, 24 }, false },
    };

    // Lowercased so that ".WAV" and ".Flac" match too.
    const auto extension = file.getFileExtension().toLowerCase();

    if (extension == ".wav" || extension == ".wave")
        return &formats[0];
    if (extension == ".aif" || extension == ".aiff")
        return &formats[1];
    if (extension == ".flac")
        return &formats[2];
    return nullptr;
}

int OutputFormat::resolveBits (const juce::File& file, int requestedBits, juce::String& error)
{
    const auto* format = forFile (file);

    if (format == nullptr)
    {
        const auto extension = file.getFileExtension();
        error = "cannot write " + file.getFileName() + ": "
                + (extension.isEmpty() ? juce::String ("the name has no extension") : "no writer for " + extension + " files")
                + " (name the output .wav, .aiff or .flac)";
        return 0;
    }

    // A request of 0 asks for the default, for example 24 bits for FLAC.
    if (requestedBits == 0)
        return format->defaultBits;

    if (! format->bits.contains (requestedBits))
    {
        juce::StringArray sizes;
        for (auto b : format->bits)
            sizes.add (juce::String (b));

        // Joins all sizes but the last with commas and puts "or" before the last. For AIFF with 32
        // requested, the message is "AIFF holds 16 or 24-bit samples, not 32".
        error = juce::String (format->name) + " holds " + sizes.joinIntoString (", ", 0, sizes.size() - 1) + " or "
                + sizes[sizes.size() - 1] + "-bit samples, not " + juce::String (requestedBits);
        return 0;
    }

    return requestedBits;
}
