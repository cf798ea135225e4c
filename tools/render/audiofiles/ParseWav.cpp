#include "ByteOrder.h"
#include "ChunkWalk.h"
#include "PcmLayout.h"

#include <algorithm>
#include <cstdio>

namespace audiofiles
{
    namespace
    {
        constexpr std::uint32_t pcmTag = 1, floatTag = 3, extensibleTag = 0xfffe;

        /** The fmt chunk's fields a render needs. */
        struct Format
        {
            std::uint32_t tag = 0, channels = 0, rate = 0, blockAlign = 0, bits = 0;
        };

        /** Reads the fmt chunk whose body starts at body; false with a message. */
        bool readFormat (const SourceFile& file, std::int64_t body, std::uint64_t size, Format& format, std::string& error)
        {
            std::uint8_t b[40] {};

            if (size < 16 || ! file.readExactly (body, b, 16))
            {
                error = "its fmt chunk is cut short";
                return false;
            }

            format.tag = littleEndian16 (b);
            format.channels = littleEndian16 (b + 2);
            format.rate = littleEndian32 (b + 4);
            format.blockAlign = littleEndian16 (b + 12);
            format.bits = littleEndian16 (b + 14);

            if (format.tag != extensibleTag)
                return true;

            // WAVE_FORMAT_EXTENSIBLE: the real format is the first two bytes of
            // a GUID that otherwise matches the base every audio subtype shares.
            static const std::uint8_t base[] { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

            if (size < 40 || ! file.readExactly (body, b, 40))
            {
                error = "its fmt chunk is cut short";
                return false;
            }

            if (std::memcmp (b + 26, base, sizeof base) != 0)
            {
                error = "its samples are in a format it does not read (an unknown extensible subtype)";
                return false;
            }

            format.tag = littleEndian16 (b + 24);
            return true;
        }

        /** True when a chunk header (four printable characters and a size
            that fits in the file) starts at offset.
        */
        bool startsChunk (const SourceFile& file, std::int64_t offset)
        {
            std::uint8_t header[8];

            if (! file.readExactly (offset, header, sizeof header))
                return false;

            for (int i = 0; i < 4; ++i)
                if (header[i] < 0x20 || header[i] > 0x7e)
                    return false;

            return (std::int64_t) littleEndian32 (header + 4) <= file.size() - offset - 8;
        }

        /** The layout's sample encoding from the fmt chunk; false with a message. */
        bool describeSamples (const Format& format, PcmLayout& layout, std::string& error)
        {
            if (format.tag != pcmTag && format.tag != floatTag)
            {
                char tag[8];
                std::snprintf (tag, sizeof tag, "0x%04x", (unsigned) format.tag);
                error = std::string ("its samples are compressed (WAV format ") + tag + "), which it does not read; convert to PCM first";
                return false;
            }

            if (format.channels == 0)
            {
                error = "its fmt chunk declares no channels";
                return false;
            }

            // Samples sit in containers of whole bytes, as wide as the bit depth
            // needs (an extensible fmt gives the container's bits there). A
            // block size that disagrees is read by the bit depth, as sox and
            // ffmpeg read it, with a warning.
            const auto container = (format.bits + 7) / 8;
            const auto fits = format.tag == floatTag ? format.bits == 32 || format.bits == 64 : format.bits >= 1 && format.bits <= 32;

            if (! fits)
            {
                error = "its fmt chunk is inconsistent (" + std::to_string (format.bits) + "-bit samples, "
                        + std::to_string (format.channels) + " channels, " + std::to_string (format.blockAlign) + " bytes a frame)";
                return false;
            }

            if (format.blockAlign != container * format.channels)
                layout.warnings.push_back ("its fmt chunk says " + std::to_string (format.blockAlign) + " bytes a frame, but "
                                           + std::to_string (format.channels) + " channels of " + std::to_string (format.bits)
                                           + "-bit samples take " + std::to_string (container * format.channels)
                                           + "; read by the bit depth");

            layout.encoding = format.tag == floatTag ? PcmLayout::Encoding::floatingPoint
                              : container == 1       ? PcmLayout::Encoding::unsignedInteger
                                                     : PcmLayout::Encoding::signedInteger;
            layout.bytesPerSample = (int) container;
            layout.bigEndian = false;
            layout.numChannels = (int) format.channels;
            layout.sampleRate = format.rate;
            return true;
        }
    }

    bool parseWav (const SourceFile& file, PcmLayout& layout, std::string& error)
    {
        std::uint8_t head[12];

        if (! file.readExactly (0, head, sizeof head) || ! isChunk (head + 8, "WAVE"))
        {
            error = "not a WAV file it can read";
            return false;
        }

        // RF64 and BW64 keep the sizes beyond 4 GB in a ds64 chunk first.
        const auto wide = isChunk (head, "RF64") || isChunk (head, "BW64");
        const auto size = file.size();
        std::uint64_t wideDataSize = 0;
        bool haveWideSizes = false, haveFormat = false, haveData = false, dataRunsToEnd = false;
        Format format;
        std::uint64_t dataDeclared = 0;

        const auto walked = walkChunks (
            file, false, [&] (const std::uint8_t* header, std::int64_t body, std::uint64_t& chunkSize)
            {
            if (wide && ! haveWideSizes && isChunk (header, "ds64"))
            {
                std::uint8_t sizes[16];

                if (chunkSize < 16 || ! file.readExactly (body, sizes, sizeof sizes))
                {
                    error = "its ds64 chunk is cut short";
                    return ChunkStep::fail;
                }

                wideDataSize = littleEndian64 (sizes + 8);
                haveWideSizes = true;
            }
            else if (isChunk (header, "fmt ") && ! haveFormat)
            {
                if (! readFormat (file, body, chunkSize, format, error))
                    return ChunkStep::fail;

                haveFormat = true;
            }
            else if (isChunk (header, "data") && ! haveData)
            {
                haveData = true;
                layout.dataStart = body;

                // RF64's data size is ds64's; the chunk's own should say 0xffffffff.
                if (wide && haveWideSizes && chunkSize != wideDataSize)
                {
                    if (chunkSize != 0xffffffff)
                        layout.warnings.push_back ("its ds64 chunk declares " + std::to_string (wideDataSize)
                                                   + " bytes of audio but its data chunk " + std::to_string (chunkSize)
                                                   + "; read ds64's");

                    chunkSize = wideDataSize;
                }

                // A recorder that stopped before it wrote the size leaves 0 or
                // 0xffffffff: the audio runs to the end of the file. A size of 0
                // followed by another chunk is an empty data chunk.
                if ((chunkSize == 0 && ! startsChunk (file, body)) || (chunkSize == 0xffffffff && ! wide))
                {
                    dataRunsToEnd = true;
                    return ChunkStep::stop;
                }

                dataDeclared = chunkSize;
            }

            return ChunkStep::next; },
            error);

        if (! walked)
            return false;

        if (! haveFormat)
        {
            error = haveData ? "it has no fmt chunk before the end of its audio" : "it has no fmt chunk: not a WAV file it can read";
            return false;
        }

        if (! describeSamples (format, layout, error))
            return false;

        if (! haveData)
        {
            error = "it holds no audio (no data chunk)";
            return false;
        }

        const auto available = std::max<std::int64_t> (0, size - layout.dataStart);
        const auto frameBytes = (std::uint64_t) layout.frameBytes();

        if (dataRunsToEnd)
        {
            if ((std::uint64_t) available < frameBytes)
            {
                error = "it holds no audio (its data chunk is empty)";
                return false;
            }

            layout.dataBytes = available;
            layout.warnings.push_back ("its data chunk does not say how long it is (a recording that was not finished?); "
                                       "rendered the "
                                       + std::to_string ((std::uint64_t) available / frameBytes) + " frames up to the end of the file");
            return true;
        }

        layout.dataBytes = (std::int64_t) std::min<std::uint64_t> (dataDeclared, (std::uint64_t) available);
        layout.declaredFrames = (std::int64_t) (dataDeclared / frameBytes);

        if (layout.declaredFrames == 0)
        {
            error = dataDeclared == 0 ? "it holds no audio (its data chunk is empty)" : "it holds no audio (its data chunk is shorter than one frame)";
            return false;
        }

        return true;
    }
}
