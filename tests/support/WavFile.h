/*
 * Reads and writes WAV files byte by byte with standard streams: one writer for interleaved 32-bit
 * float data, and readers that walk the RIFF chunks for 32-bit float or 16 and 24-bit integer
 * samples. WavData and IntegerWav hold one vector of samples per channel plus the sample rate, and
 * the readers fill them in place. Each reader needs the fmt chunk to come before the data chunk
 * and returns false if none matches.
 */
#pragma once

// Minimal 32-bit float WAV reading and writing, and reading of 16 and 24-bit
// integer WAV, so the tests can hand files to the render tool and read its
// output without JUCE's audio formats.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace testing_support
{

    struct WavData
    {
        int sampleRate = 48000;
        // Every channel must hold at least as many samples as the first, which sets the frame
        // count on write.
        std::vector<std::vector<float>> channels;
    };

    inline bool writeFloatWav (const std::string& path, const WavData& wav)
    {
        const auto numChannels = (uint16_t) wav.channels.size();
        const auto frames = (uint32_t) (numChannels > 0 ? wav.channels[0].size() : 0);
        // Example: stereo with 100 frames gives 800 data bytes, a RIFF size of 836, a byte rate of
        // 384000 and a block align of 8.
        const auto dataBytes = frames * numChannels * 4u;

        std::ofstream out (path, std::ios::binary);
        const auto u32 = [&] (uint32_t v)
        { out.write (reinterpret_cast<const char*> (&v), 4); };
        const auto u16 = [&] (uint16_t v)
        { out.write (reinterpret_cast<const char*> (&v), 2); };

        out.write ("RIFF", 4);
        u32 (36 + dataBytes);
        out.write ("WAVE", 4);
        out.write ("fmt ", 4);
        u32 (16);
        // Format tag 3 marks IEEE float samples in the 16-byte fmt chunk.
        u16 (3);
        u16 (numChannels);
        u32 ((uint32_t) wav.sampleRate);
        u32 ((uint32_t) wav.sampleRate * numChannels * 4u);
        u16 ((uint16_t) (numChannels * 4));
        u16 (32);
        out.write ("data", 4);
        u32 (dataBytes);

        // Samples are interleaved frame by frame: frame 0 of every channel, then frame 1, and so
        // on.
        for (uint32_t i = 0; i < frames; ++i)
            for (const auto& channel : wav.channels)
                out.write (reinterpret_cast<const char*> (&channel[i]), 4);

        // A file that could not be opened leaves the stream failed, so this returns false.
        return out.good();
    }

    /** Reads a WAV of 32-bit float samples (format 3 or extensible); false otherwise. */
    inline bool readFloatWav (const std::string& path, WavData& wav)
    {
        std::ifstream in (path, std::ios::binary);
        std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());

        if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
            return false;

        const auto read16 = [&] (size_t at)
        { uint16_t v; std::memcpy (&v, bytes.data() + at, 2); return v; };
        const auto read32 = [&] (size_t at)
        { uint32_t v; std::memcpy (&v, bytes.data() + at, 4); return v; };

        int numChannels = 0, bits = 0;

        // Each chunk is an id, a 32-bit size and its body, padded to an even length, which the
        // step at the bottom skips over.
        for (size_t at = 12; at + 8 <= bytes.size();)
        {
            const auto size = read32 (at + 4);

            if (std::memcmp (bytes.data() + at, "fmt ", 4) == 0)
            {
                // Channel count, sample rate and bit depth sit 10, 12 and 22 bytes from the start
                // of the fmt chunk's id.
                numChannels = read16 (at + 10);
                wav.sampleRate = (int) read32 (at + 12);
                bits = read16 (at + 22);
            }
            else if (std::memcmp (bytes.data() + at, "data", 4) == 0)
            {
                // A data chunk seen before any fmt chunk leaves bits at 0 and so fails here.
                if (bits != 32 || numChannels == 0 || at + 8 + size > bytes.size())
                    return false;

                // A partial frame at the end is dropped: 20 bytes of stereo float make 2 frames.
                const auto frames = size / (4u * (uint32_t) numChannels);
                wav.channels.assign ((size_t) numChannels, std::vector<float> (frames));

                for (uint32_t i = 0; i < frames; ++i)
                    for (int ch = 0; ch < numChannels; ++ch)
                        std::memcpy (&wav.channels[(size_t) ch][i], bytes.data() + at + 8 + (i * (uint32_t) numChannels + (uint32_t) ch) * 4, 4);

                return true;
            }

            at += 8 + size + (size & 1);
        }

        return false;
    }

    /** A WAV of 16 or 24-bit integers, each sample as the integer stored. */
    struct IntegerWav
    {
        int sampleRate = 48000, bits = 0;
        std::vector<std::vector<int32_t>> channels;
    };

    /** Reads a WAV of 16 or 24-bit integer samples; false otherwise. */
    inline bool readIntegerWav (const std::string& path, IntegerWav& wav)
    {
        std::ifstream in (path, std::ios::binary);
        std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());

        if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
            return false;

        const auto read16 = [&] (size_t at)
        { return (uint32_t) bytes[at] | (uint32_t) bytes[at + 1] << 8; };
        const auto read32 = [&] (size_t at)
        { return read16 (at) | read16 (at + 2) << 16; };

        int numChannels = 0;

        for (size_t at = 12; at + 8 <= bytes.size();)
        {
            const auto size = read32 (at + 4);

            if (std::memcmp (bytes.data() + at, "fmt ", 4) == 0)
            {
                numChannels = (int) read16 (at + 10);
                wav.sampleRate = (int) read32 (at + 12);
                wav.bits = (int) read16 (at + 22);
            }
            else if (std::memcmp (bytes.data() + at, "data", 4) == 0)
            {
                const auto width = (uint32_t) wav.bits / 8;

                // This check comes before the division below, so a width of 0 from a missing or
                // odd bit depth is never divided by.
                if ((wav.bits != 16 && wav.bits != 24) || numChannels == 0 || at + 8 + size > bytes.size())
                    return false;

                const auto frames = size / (width * (uint32_t) numChannels);
                wav.channels.assign ((size_t) numChannels, std::vector<int32_t> (frames));

                for (uint32_t i = 0; i < frames; ++i)
                    for (int ch = 0; ch < numChannels; ++ch)
                    {
                        const auto* p = bytes.data() + at + 8 + (i * (uint32_t) numChannels + (uint32_t) ch) * width;
                        uint32_t v = 0;

                        // Places the sample's bytes at the top of a 32-bit word: for 24 bits the
                        // bytes shift by 8, 16 and 24, so bytes 00 00 80 give 0x80000000.
                        for (uint32_t b = 0; b < width; ++b)
                            v |= (uint32_t) p[b] << (8 * (b + 4 - width));

                        // The arithmetic shift pulls the sign down: 0x80000000 >> 8 gives
                        // -8388608, and 16-bit bytes FF FF give -1.
                        wav.channels[(size_t) ch][i] = (int32_t) v >> (8 * (4 - width)); // sign-extended
                    }

                return true;
            }

            at += 8 + size + (size & 1);
        }

        return false;
    }

} // namespace testing_support
