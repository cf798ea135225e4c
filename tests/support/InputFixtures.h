#pragma once

// The files from strangers the render tool must survive, each with what
// reading it must give: the tests' table and the fuzz target's seeds. No JUCE.

#include "ChunkFiles.h"

#include <limits>
#include <string>
#include <vector>

namespace testing_support
{
    using namespace chunks;

    /** A file the tool may be sent, and what reading it must give. */
    struct InputFixture
    {
        const char* name;
        Bytes bytes;
        int frames; ///< the frames read, or 0 when the file must be refused
        const char* says; ///< part of the refusal, or of a warning; nullptr for none
    };

    inline Bytes stereo (int frames) { return samples16 (frames, 2); }

    /** An XML chunk's body that expands without end if parsed. */
    inline Bytes entityBomb()
    {
        std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE b [<!ENTITY e0 \"ha\">";

        for (int i = 1; i < 30; ++i)
            xml += "<!ENTITY e" + std::to_string (i) + " \"&e" + std::to_string (i - 1) + ";&e" + std::to_string (i - 1) + ";\">";

        return text (xml + "]><b>&e29;</b>");
    }

    inline Bytes nested (int depth)
    {
        std::string xml;

        for (int i = 0; i < depth; ++i)
            xml += "<a>";
        for (int i = 0; i < depth; ++i)
            xml += "</a>";

        return text (xml);
    }

    /** A smpl or cue chunk whose count field claims 0x7fffffff entries, with one present. */
    inline Chunk claimingEntries (const char* id, std::size_t countAt, std::size_t headerSize, std::size_t entrySize)
    {
        Bytes body (headerSize + entrySize, 0);
        body[countAt] = body[countAt + 1] = body[countAt + 2] = 0xff;
        body[countAt + 3] = 0x7f;
        return { id, body };
    }

    inline std::vector<InputFixture> inputFixtures()
    {
        const Chunk data { "data", stereo (100) };
        const Bytes aiffSamples = samples16 (100, 2, true);

        Bytes rf64 = container ("RF64", "WAVE", { { "ds64", Bytes (28, 0) }, fmt (2), { "data", stereo (100), 0xffffffff } }, false);
        rf64[20 + 8] = (100 * 4) & 0xff; // ds64's data size, 400 bytes
        rf64[20 + 9] = (100 * 4) >> 8;

        const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

        Bytes manyChunks = text ("WAVE");
        for (int i = 0; i <= 100000; ++i)
            for (const auto b : { 'J', 'U', 'N', 'K', '\0', '\0', '\0', '\0' })
                manyChunks.push_back ((std::uint8_t) b);

        // ds64 says 400 bytes of audio, the data chunk's own size 4 instead of 0xffffffff.
        Bytes rf64Disagreeing = container ("RF64", "WAVE", { { "ds64", Bytes (28, 0) }, fmt (2), { "data", stereo (100), 4 } }, false);
        rf64Disagreeing[20 + 8] = (100 * 4) & 0xff;
        rf64Disagreeing[20 + 9] = (100 * 4) >> 8;

        // 16-bit samples whose fmt says four bytes a sample (blockAlign 8 for two channels).
        auto wideBlock = fmt (2);
        wideBlock.body[12] = 8;

        Bytes cutInComm = aiff ({ comm (2, 100) });
        cutInComm.resize (12 + 8 + 10);

        return {
            // Metadata the tool never needs, built to hang, exhaust or overflow a parser.
            { "LIST declaring 1000 bytes holding only adtl", wav ({ fmt (2), data, { "LIST", text ("adtl"), 1000 } }), 100, nullptr },
            { "iXML entity expanding itself", wav ({ fmt (2), data, { "iXML", text ("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY a \"xx;&a;\">]><a>&a;</a>") } }), 100, nullptr },
            { "iXML entity doubling each pass", wav ({ fmt (2), data, { "iXML", entityBomb() } }), 100, nullptr },
            { "iXML nested 26,500 deep", wav ({ fmt (2), data, { "iXML", nested (26500) } }), 100, nullptr },
            { "axml nested 26,500 deep", wav ({ fmt (2), { "axml", nested (26500) }, data }), 100, nullptr },
            { "smpl claiming 0x7fffffff loops", wav ({ fmt (2), data, claimingEntries ("smpl", 28, 36, 24) }), 100, nullptr },
            { "cue  claiming 0x7fffffff points", wav ({ fmt (2), data, claimingEntries ("cue ", 0, 4, 24) }), 100, nullptr },
            { "bext declaring 0x7fffffff bytes before the data", wav ({ fmt (2), { "bext", Bytes (602, 0), 0x7fffffff }, data }), 0, "no data chunk" },
            { "bext declaring 0xffffffff bytes before the data", wav ({ fmt (2), { "bext", Bytes (602, 0), 0xffffffff }, data }), 0, "no data chunk" },
            { "a WAV of 100,001 empty chunks", container ("RIFF", "WAVE", {}, false) + Bytes (manyChunks.begin() + 4, manyChunks.end()), 0, "more than 100000 chunks" },

            // Legal files in every shape.
            { "data before fmt", wav ({ data, fmt (2) }), 100, nullptr },
            { "an empty JUNK chunk before data", wav ({ fmt (2), { "JUNK", {} }, data }), 100, nullptr },
            { "an empty JUNK chunk before fmt", wav ({ { "JUNK", {} }, fmt (2), data }), 100, nullptr },
            { "an odd-sized chunk and its pad byte", wav ({ fmt (2), { "odd ", Bytes (3, 7) }, data }), 100, nullptr },
            { "RF64 with its sizes in ds64", rf64, 100, nullptr },
            { "AIFF", aiff ({ comm (2, 100), ssnd (aiffSamples) }), 100, nullptr },
            { "AIFF-C, big-endian", aiff ({ comm (2, 100, 16, 48000.0, "NONE"), ssnd (aiffSamples) }, true), 100, nullptr },
            { "AIFF-C, little-endian (sowt)", aiff ({ comm (2, 100, 16, 48000.0, "sowt"), ssnd (stereo (100)) }, true), 100, nullptr },

            // Headers that disagree with what the file holds: what it holds wins, and a warning says so.
            { "a data chunk that never said its length", wav ({ fmt (2), { "data", stereo (100), 0 } }), 100, "does not say how long" },
            { "AIFF whose COMM declares 50 frames of 100", aiff ({ comm (2, 50), ssnd (aiffSamples) }), 100, "declares 50 frames but its SSND chunk holds 100" },
            { "16-bit samples whose fmt says 4 bytes a sample", wav ({ wideBlock, data }), 100, "read by the bit depth" },
            { "RF64 whose data chunk disagrees with ds64", rf64Disagreeing, 100, "ds64 chunk declares 400 bytes of audio but its data chunk 4" },
            { "a float WAV holding NaN and infinities", wav ({ fmt (2, 48000, 32, 3), { "data", samplesFloat ({ 0.5f, nan, inf, -inf, 0.25f, 0.0f }) } }), 3, "3 samples were not a number" },

            // No audio, or none it can read: refused, with the reason.
            { "a WAV with no data chunk", wav ({ fmt (2) }), 0, "no data chunk" },
            { "a WAV with an empty data chunk and nothing after it", wav ({ fmt (2), { "data", {} } }), 0, "holds no audio" },
            { "an empty data chunk followed by a LIST chunk", wav ({ fmt (2), { "data", {} }, { "LIST", text (std::string ("INFOISFT\x0e\0\0\0Lavf58.76.100\0", 26)) } }), 0, "its data chunk is empty" },
            { "a big-endian WAV (RIFX)", container ("RIFX", "WAVE", { fmt (2), data }, true), 0, "big-endian WAV (RIFX)" },
            { "an ID3 tag before no FLAC stream", text (std::string ("ID3\x04\0\0\0\0\0\x02\0\0\xff\xfb", 14)), 0, "no FLAC stream after it" },
            { "an AIFF with no SSND chunk", aiff ({ comm (2, 100) }), 0, "no SSND chunk" },
            { "an AIFF cut inside COMM", cutInComm, 0, "COMM chunk is cut short" },
            { "an A-law WAV", wav ({ fmt (2, 8000, 8, 6), data }), 0, "compressed" },
            { "a WAV of three channels", wav ({ fmt (3), { "data", samples16 (100, 3) } }), 0, "3 channels" },
        };
    }
}
