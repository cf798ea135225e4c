/*
 * Opens a file and chooses a reader from its first four bytes. FLAC goes to FlacReader; WAV and
 * AIFF headers go to their parsers and then to a PcmReader built from the parsed layout. Every
 * refusal goes through fail, which puts the path before the reason.
 */
#include "SampleReader.h"

#include "ByteOrder.h"
#include "FlacReader.h"
#include "PcmReader.h"

#include <cstring>

namespace audiofiles
{
    std::unique_ptr<SampleReader> SampleReader::open (const std::string& path, std::string& error)
    {
        auto file = std::make_unique<SourceFile>();

        if (! file->open (path, error))
            return nullptr;

        std::uint8_t magic[4] {};
        const auto fail = [&] (const std::string& why) -> std::unique_ptr<SampleReader>
        {
            error = "cannot read " + path + ": " + why;
            return nullptr;
        };

        // A file of one to three bytes also gets the second message.
        if (! file->readExactly (0, magic, sizeof magic))
            return fail (file->size() == 0 ? "the file is empty" : "not a WAV, AIFF or FLAC file");

        // Some taggers put an ID3v2 tag before a FLAC stream; libFLAC steps over it.
        if (isChunk (magic, "ID3\x03") || isChunk (magic, "ID3\x04") || isChunk (magic, "ID3\x02"))
        {
            // Example: size bytes 00 00 02 01 give 2 << 7 | 1 = 257, so the stream is looked for
            // at 267; the flag 0x10 in byte 5 adds 10 for a footer. tagEnd is 0 only when the
            // header cannot be read.
            std::uint8_t tag[10] {}, after[4] {};

            // The tag's size: four bytes of seven bits each, after a 10-byte header (and a footer as long).
            const auto tagEnd = file->readExactly (0, tag, sizeof tag)
                                    ? 10 + ((std::int64_t) (tag[6] & 0x7f) << 21 | (tag[7] & 0x7f) << 14 | (tag[8] & 0x7f) << 7 | (tag[9] & 0x7f))
                                          + ((tag[5] & 0x10) != 0 ? 10 : 0)
                                    : 0;

            if (tagEnd == 0 || ! file->readExactly (tagEnd, after, sizeof after) || ! isChunk (after, "fLaC"))
                return fail ("an ID3 tag, but no FLAC stream after it (an MP3?); it reads WAV, AIFF and FLAC files");

            // The FLAC check below then sees the stream's signature; FlacReader is still handed
            // the whole file.
            std::memcpy (magic, after, sizeof magic);
        }

        if (isChunk (magic, "fLaC"))
        {
            auto reader = std::make_unique<FlacReader> (std::move (file));
            std::string why;

            if (! reader->start (why))
                return fail (why);

            return reader;
        }

        PcmLayout layout;
        std::string why;

        if (isChunk (magic, "RIFF") || isChunk (magic, "RF64") || isChunk (magic, "BW64"))
        {
            if (! parseWav (*file, layout, why))
                return fail (why);
        }
        else if (isChunk (magic, "FORM"))
        {
            if (! parseAiff (*file, layout, why))
                return fail (why);
        }
        else if (isChunk (magic, "RIFX"))
        {
            return fail ("a big-endian WAV (RIFX), which it does not read; convert it to a WAV");
        }
        else if (isChunk (magic, "riff"))
        {
            return fail ("a Wave64 (W64) file, which it does not read; convert it to WAV or RF64");
        }
        else
        {
            return fail ("not a WAV, AIFF or FLAC file");
        }

        // The layout is copied into the reader, warnings included, and ownership of the file moves
        // to it.
        return std::make_unique<PcmReader> (std::move (file), layout);
    }
}
