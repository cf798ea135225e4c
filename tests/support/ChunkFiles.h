#pragma once

// WAV and AIFF files assembled chunk by chunk, legal or not, for the tests of
// the render tool's input side and the seeds of its fuzz target. No JUCE.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support::chunks
{
    using Bytes = std::vector<std::uint8_t>;

    inline void put (Bytes& b, std::uint64_t v, int bytes, bool bigEndian)
    {
        for (int i = 0; i < bytes; ++i)
            b.push_back ((std::uint8_t) (v >> (8 * (bigEndian ? bytes - 1 - i : i))));
    }

    inline Bytes text (const std::string& s) { return Bytes (s.begin(), s.end()); }

    inline Bytes operator+ (Bytes a, const Bytes& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    /** One chunk: its id, its body, and the size its header declares (the
        body's own size unless given). An odd-sized body gets its pad byte.
    */
    struct Chunk
    {
        std::string id;
        Bytes body;
        std::int64_t declaredSize = -1;
        bool pad = true;
    };

    inline Bytes container (const char* magic, const char* form, const std::vector<Chunk>& chunks, bool bigEndian)
    {
        Bytes inside = text (form);

        for (const auto& c : chunks)
        {
            inside = inside + text (c.id);
            put (inside, c.declaredSize >= 0 ? (std::uint64_t) c.declaredSize : c.body.size(), 4, bigEndian);
            inside = inside + c.body;

            if (c.pad && c.body.size() % 2 == 1)
                inside.push_back (0);
        }

        Bytes file = text (magic);
        put (file, inside.size(), 4, bigEndian);
        return file + inside;
    }

    inline Bytes wav (const std::vector<Chunk>& chunks) { return container ("RIFF", "WAVE", chunks, false); }
    inline Bytes aiff (const std::vector<Chunk>& chunks, bool compressed = false)
    {
        return container ("FORM", compressed ? "AIFC" : "AIFF", chunks, true);
    }

    /** A WAV fmt chunk (tag 1 PCM, 3 float). */
    inline Chunk fmt (int channels, int rate = 48000, int bits = 16, int tag = 1)
    {
        Bytes b;
        const auto block = channels * ((bits + 7) / 8);
        put (b, (std::uint64_t) tag, 2, false);
        put (b, (std::uint64_t) channels, 2, false);
        put (b, (std::uint64_t) rate, 4, false);
        put (b, (std::uint64_t) (rate * block), 4, false);
        put (b, (std::uint64_t) block, 2, false);
        put (b, (std::uint64_t) bits, 2, false);
        return { "fmt ", b };
    }

    /** The value of frame i of channel ch in the signals below, as a float in -1..1. */
    inline double signalAt (int i, int ch) { return 0.5 * std::sin (0.01 * (i + 1) * (ch + 1)); }

    /** Interleaved 16-bit samples of that signal, in the byte order given. */
    inline Bytes samples16 (int frames, int channels, bool bigEndian = false)
    {
        Bytes b;

        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch)
                put (b, (std::uint64_t) (std::uint16_t) (std::int16_t) std::lround (signalAt (i, ch) * 32767.0), 2, bigEndian);

        return b;
    }

    /** Interleaved 32-bit float samples, little-endian, with values as given. */
    inline Bytes samplesFloat (const std::vector<float>& interleaved, bool bigEndian = false)
    {
        Bytes b;

        for (auto v : interleaved)
        {
            std::uint32_t bits;
            static_assert (sizeof bits == sizeof v);
            std::memcpy (&bits, &v, sizeof v);
            put (b, bits, 4, bigEndian);
        }

        return b;
    }

    /** An 80-bit extended number, as AIFF stores its sample rate. */
    inline Bytes extended (double value)
    {
        int exponent = 0;
        const auto mantissa = std::frexp (value, &exponent); // value = mantissa * 2^exponent, 0.5 <= mantissa < 1
        Bytes b;
        put (b, (std::uint64_t) (exponent - 1 + 16383), 2, true);
        put (b, (std::uint64_t) std::ldexp (mantissa, 64), 8, true);
        return b;
    }

    /** An AIFF COMM chunk; with a compression type, the AIFF-C form. */
    inline Chunk comm (int channels, std::uint32_t frames, int bits = 16, double rate = 48000.0, const char* compression = nullptr)
    {
        Bytes b;
        put (b, (std::uint64_t) channels, 2, true);
        put (b, frames, 4, true);
        put (b, (std::uint64_t) bits, 2, true);
        b = b + extended (rate);

        if (compression != nullptr)
            b = b + text (compression) + Bytes { 0, 0 }; // an empty name, padded

        return { "COMM", b };
    }

    /** An AIFF SSND chunk holding the samples given. */
    inline Chunk ssnd (const Bytes& samples)
    {
        return { "SSND", Bytes (8, 0) + samples };
    }
}
