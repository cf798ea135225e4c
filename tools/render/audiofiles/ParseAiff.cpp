/*
 * Parses the header of an AIFF or AIFF-C file into a PcmLayout, reading only the FORM header, the
 * COMM chunk and the first eight bytes of the SSND chunk. walkChunks visits the chunks in order
 * with big-endian sizes; the visitor keeps the first COMM and the first SSND and ignores repeats
 * and every other chunk. After the walk, the function requires both chunks and at least one
 * channel. It then takes the audio length from SSND, clamped to the bytes the file really holds,
 * and the declared frame count from COMM. When a complete SSND chunk disagrees with COMM, SSND's
 * count is used instead.
 */
#include "ByteOrder.h"
#include "ChunkWalk.h"
#include "PcmLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace audiofiles
{
    namespace
    {
        /** An 80-bit IEEE 754 extended number (the AIFF sample rate) as a double. */
        double extendedToDouble (const std::uint8_t* b)
        {
            // The sign is the top bit of the first byte; the remaining 15 bits form the biased
            // exponent.
            const auto exponent = (int) ((b[0] & 0x7f) << 8 | b[1]);
            const auto mantissa = bigEndian64 (b + 2);

            // An all-ones exponent means infinity or NaN; returning NaN makes AudioInput::open's
            // sample-rate range check reject it.
            if (exponent == 0x7fff)
                return std::numeric_limits<double>::quiet_NaN();

            // The mantissa carries its integer bit explicitly. For example, exponent 16398 with
            // mantissa 0xAC44 shifted left by 48 gives 0xAC44 × 2^48 × 2^-48 = 44100.
            const auto value = std::ldexp ((double) mantissa, exponent - 16383 - 63);
            return (b[0] & 0x80) != 0 ? -value : value;
        }

        /** How an AIFF-C compression type stores its samples; false for those it does not read. */
        bool describeCompression (const std::uint8_t* type, int bits, PcmLayout& layout)
        {
            struct Kind
            {
                const char* id;
                PcmLayout::Encoding encoding;
                int bytes; // 0: from the bit depth
                bool bigEndian;
            };

            // Identifiers are compared as four exact bytes, so case matters, which is why fl32 and
            // FL32 are listed separately.
            static const Kind kinds[] {
                { "NONE", PcmLayout::Encoding::signedInteger, 0, true },
                { "twos", PcmLayout::Encoding::signedInteger, 0, true },
                { "sowt", PcmLayout::Encoding::signedInteger, 0, false },
                { "in24", PcmLayout::Encoding::signedInteger, 3, true },
                { "42ni", PcmLayout::Encoding::signedInteger, 3, false },
                { "in32", PcmLayout::Encoding::signedInteger, 4, true },
                { "23ni", PcmLayout::Encoding::signedInteger, 4, false },
                { "fl32", PcmLayout::Encoding::floatingPoint, 4, true },
                { "FL32", PcmLayout::Encoding::floatingPoint, 4, true },
                { "fl64", PcmLayout::Encoding::floatingPoint, 8, true },
                { "FL64", PcmLayout::Encoding::floatingPoint, 8, true },
            };

            for (const auto& kind : kinds)
                if (isChunk (type, kind.id))
                {
                    layout.encoding = kind.encoding;
                    // A width of 0 in the table means the width follows from the bit depth,
                    // rounded up to whole bytes: 12 bits gives 2 bytes.
                    layout.bytesPerSample = kind.bytes != 0 ? kind.bytes : (bits + 7) / 8;
                    layout.bigEndian = kind.bigEndian;
                    return true;
                }

            return false;
        }
    }

    bool parseAiff (const SourceFile& file, PcmLayout& layout, std::string& error)
    {
        std::uint8_t head[12];

        // The first 12 bytes must be FORM, then a size, then the form type at offset 8.
        if (! file.readExactly (0, head, sizeof head) || ! isChunk (head, "FORM")
            || ! (isChunk (head + 8, "AIFF") || isChunk (head + 8, "AIFC")))
        {
            error = "not an AIFF file it can read";
            return false;
        }

        const auto compressed = isChunk (head + 8, "AIFC");
        const auto size = file.size();
        bool haveCommon = false, haveSound = false;
        std::uint64_t soundBytes = 0;
        std::uint32_t commonFrames = 0;

        const auto walked = walkChunks (
            file, true, [&] (const std::uint8_t* header, std::int64_t body, std::uint64_t& chunkSize)
            {
            if (isChunk (header, "COMM") && ! haveCommon)
            {
                // channels (2), frames (4), bits (2), rate (10), and for AIFF-C the compression type (4).
                const auto needed = compressed ? 22u : 18u;
                std::uint8_t common[22] {};

                // The first test checks the size the header declares; readExactly then checks that
                // the bytes are really in the file.
                if (chunkSize < needed || ! file.readExactly (body, common, needed))
                {
                    error = "its COMM chunk is cut short";
                    return ChunkStep::fail;
                }

                const auto bits = (int) bigEndian16 (common + 6);

                if (bits < 1 || bits > 64)
                {
                    error = "its COMM chunk declares " + std::to_string (bits) + "-bit samples";
                    return ChunkStep::fail;
                }

                // These are the plain-AIFF defaults; for AIFF-C, describeCompression overwrites
                // them.
                layout.encoding = PcmLayout::Encoding::signedInteger;
                layout.bytesPerSample = (bits + 7) / 8;
                layout.bigEndian = true;

                if (compressed && ! describeCompression (common + 18, bits, layout))
                {
                    error = "its samples are compressed ('" + std::string (reinterpret_cast<const char*> (common + 18), 4)
                            + "'), which it does not read; convert to PCM first";
                    return ChunkStep::fail;
                }

                const auto integer = layout.encoding != PcmLayout::Encoding::floatingPoint;

                // Integer samples may be up to 4 bytes and floats only 4 or 8. For example, 64
                // bits with NONE gives an 8-byte integer, which is rejected.
                if ((integer && layout.bytesPerSample > 4) || (! integer && layout.bytesPerSample != 4 && layout.bytesPerSample != 8))
                {
                    error = "its COMM chunk declares " + std::to_string (bits) + "-bit samples, which it does not read";
                    return ChunkStep::fail;
                }

                // A channel count of 0 is not rejected here but after the walk, and before it is
                // ever used as a divisor.
                layout.numChannels = (int) bigEndian16 (common);
                commonFrames = bigEndian32 (common + 2);
                layout.sampleRate = extendedToDouble (common + 8);
                haveCommon = true;
            }
            else if (isChunk (header, "SSND") && ! haveSound)
            {
                std::uint8_t offsets[8];

                if (chunkSize < 8 || ! file.readExactly (body, offsets, sizeof offsets))
                {
                    error = "its SSND chunk is cut short";
                    return ChunkStep::fail;
                }

                const std::uint64_t offset = bigEndian32 (offsets);

                // chunkSize is at least 8 here, so chunkSize - 8 cannot wrap. For a 108-byte
                // chunk, an offset of 100 leaves 0 sound bytes and an offset of 101 is rejected.
                if (offset > chunkSize - 8)
                {
                    error = "its SSND chunk puts its audio beyond its own end";
                    return ChunkStep::fail;
                }

                layout.dataStart = body + 8 + (std::int64_t) offset;
                soundBytes = chunkSize - 8 - offset;
                haveSound = true;
            }

            return ChunkStep::next; },
            error);

        if (! walked)
            return false;

        if (! haveCommon)
        {
            error = "it has no COMM chunk: not an AIFF file it can read";
            return false;
        }

        if (layout.numChannels == 0)
        {
            error = "its COMM chunk declares no channels";
            return false;
        }

        if (! haveSound)
        {
            error = "it holds no audio (no SSND chunk)";
            return false;
        }

        const auto frameBytes = (std::uint64_t) layout.frameBytes();
        const auto available = (std::uint64_t) std::max<std::int64_t> (0, size - layout.dataStart);
        // Only whole frames count, so a trailing partial frame is dropped: 10 bytes of 4-byte
        // frames give 2 frames.
        const auto soundFrames = soundBytes / frameBytes;

        // True when the whole chunk, as declared, lies within the file.
        const auto complete = (std::uint64_t) layout.dataStart + soundBytes <= (std::uint64_t) size;

        // A chunk cut short while COMM still declares frames passes, even with no whole frame
        // present, so that it reads as a truncated file.
        if (soundFrames == 0 && (complete || commonFrames == 0))
        {
            error = "it holds no audio (its SSND chunk is empty)";
            return false;
        }

        // The frames of the SSND chunk are the audio; COMM's count only says
        // how many there should be. A chunk cut short by the end of the file
        // is a cut file, which the reading reports.
        layout.dataBytes = (std::int64_t) std::min (soundFrames * frameBytes, available);
        // COMM's count stays the declared length, so a chunk cut by the end of the file reads as
        // truncated against it. For example, COMM declares 1000 frames and the file ends after
        // 600.
        layout.declaredFrames = commonFrames;

        // For example, COMM declares 1000 frames and a complete SSND holds 900: the warning is
        // recorded and 900 becomes the declared length, so the file is not reported as truncated.
        if (complete && soundFrames != commonFrames)
        {
            layout.warnings.push_back ("its COMM chunk declares " + std::to_string (commonFrames) + " frames but its SSND chunk holds "
                                       + std::to_string (soundFrames) + "; rendered the " + std::to_string (soundFrames));
            layout.declaredFrames = (std::int64_t) soundFrames;
        }

        return true;
    }
}
