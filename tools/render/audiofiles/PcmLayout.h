#pragma once

#include "SourceFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace audiofiles
{
    /** Where the samples of an uncompressed file are and how they are stored,
        as read from its WAV or AIFF header and checked against the file.
    */
    struct PcmLayout
    {
        enum class Encoding
        {
            unsignedInteger, ///< WAV's 8-bit samples
            signedInteger,
            floatingPoint
        };

        Encoding encoding = Encoding::signedInteger;
        int bytesPerSample = 0;
        bool bigEndian = false;
        int numChannels = 0;
        double sampleRate = 0.0;

        std::int64_t dataStart = 0; ///< the first sample's byte
        std::int64_t dataBytes = 0; ///< the audio's bytes that are in the file
        std::int64_t declaredFrames = -1; ///< what the header says, or -1

        std::vector<std::string> warnings; ///< disagreements found while parsing

        int frameBytes() const noexcept { return bytesPerSample * numChannels; }
    };

    /** The chunks a parser walks before it gives up on a file: far more than
        any real file has, few enough that a file of empty chunks is refused
        at once.
    */
    inline constexpr int maxChunks = 100000;

    /** Parses a RIFF, RF64 or BW64 WAV file; false with a message when it cannot be rendered. */
    bool parseWav (const SourceFile&, PcmLayout&, std::string& error);

    /** Parses an AIFF or AIFF-C file; false with a message when it cannot be rendered. */
    bool parseAiff (const SourceFile&, PcmLayout&, std::string& error);
}
