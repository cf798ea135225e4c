/*
 * Rewrites, in place, the 96-byte header that JUCE writes for float WAV so that its fmt chunk
 * takes the 18-byte form, borrowing the two extra bytes from the JUNK chunk in front of it. The
 * small helpers read and write little-endian fields whatever the host's byte order.
 */
#include "WavHeader.h"

#include <cstring>
#include <fstream>

namespace
{
    // JUCE's float WAV header: RIFF, then a 52-byte JUNK chunk at 12, then the 16-byte fmt chunk at 72.
    constexpr size_t junkAt = 12, fmtAt = 72, headerEnd = 96;

    uint32_t read32 (const char* p)
    {
        uint32_t v;
        std::memcpy (&v, p, 4);
        return juce::ByteOrder::swapIfBigEndian (v);
    }
    uint16_t read16 (const char* p)
    {
        uint16_t v;
        std::memcpy (&v, p, 2);
        return juce::ByteOrder::swapIfBigEndian (v);
    }

    void write32 (char* p, uint32_t v)
    {
        v = juce::ByteOrder::swapIfBigEndian (v);
        std::memcpy (p, &v, 4);
    }
}

bool addFloatFormatExtension (const juce::File& wavFile)
{
    std::fstream file (wavFile.getFullPathName().toStdString(), std::ios::in | std::ios::out | std::ios::binary);
    char header[headerEnd] {};

    // A file shorter than the header, or one that could not be opened, fails here.
    if (! file.read (header, (std::streamsize) headerEnd))
        return false;

    const auto isJuceFloatHeader = std::memcmp (header, "RIFF", 4) == 0 && std::memcmp (header + 8, "WAVE", 4) == 0
                                   && std::memcmp (header + junkAt, "JUNK", 4) == 0 && read32 (header + junkAt + 4) == 52
                                   && std::memcmp (header + fmtAt, "fmt ", 4) == 0 && read32 (header + fmtAt + 4) == 16
                                   && read16 (header + fmtAt + 8) == 3;

    if (! isJuceFloatHeader)
        return true;

    // Copied aside first because the new fmt body, starting at 78, overlaps the old one at 80.
    char fmt[16];
    std::memcpy (fmt, header + fmtAt + 8, sizeof (fmt));

    // JUNK shrinks to 50 bytes; fmt starts two bytes earlier and grows to 18.
    constexpr size_t newFmtAt = fmtAt - 2;
    // The sizes still add up: 12 + 8 + 50 = 70, then 70 + 8 + 18 = 96, so the data chunk keeps its
    // offset.
    write32 (header + junkAt + 4, 50);
    std::memcpy (header + newFmtAt, "fmt ", 4);
    write32 (header + newFmtAt + 4, 18);
    std::memcpy (header + newFmtAt + 8, fmt, sizeof (fmt));
    header[headerEnd - 2] = 0; // cbSize: no further extension
    header[headerEnd - 1] = 0;

    file.seekp (0);
    return (bool) file.write (header, (std::streamsize) headerEnd) && (bool) file.flush();
}
