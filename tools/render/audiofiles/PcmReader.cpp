/*
 * Reads the interleaved samples a PcmLayout describes into one float array per channel. The
 * constructor picks one conversion function for the layout's encoding, width and byte order.
 * read() hands out frames from a buffer of whole frames, and calls refill() only once that buffer
 * is used up. Offsets are in file bytes: fetched is how far the buffer has reached, position how
 * far frames have been handed out, and end where the audio stops.
 */
#include "PcmReader.h"

#include "ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace audiofiles
{
    namespace
    {
        /** A signed integer sample of Bytes bytes, left-justified in 32 bits:
            one four-byte load whose bytes past the sample are shifted or
            masked away (the buffer has room for them past its end).
        */
        template <int Bytes, bool BigEndian>
        struct Integer
        {
            static float get (const std::uint8_t* p) noexcept
            {
                const auto v = BigEndian ? bigEndian32 (p) & (~0u << (32 - 8 * Bytes)) : littleEndian32 (p) << (32 - 8 * Bytes);

                // Scaling by a power of two is exact, so float rounds once, as double did.
                return (float) (std::int32_t) v * 0x1p-31f;
            }
        };

        /** WAV's 8-bit samples: unsigned, 128 is silence. */
        struct Unsigned8
        {
            // 0 gives -1.0, 128 gives 0 and 255 gives 127/128.
            static float get (const std::uint8_t* p) noexcept { return (float) ((int) p[0] - 128) * (1.0f / 128.0f); }
        };

        template <typename Stored, bool BigEndian>
        struct Floating
        {
            static float get (const std::uint8_t* p) noexcept
            {
                std::uint8_t b[sizeof (Stored)];

                // The bytes are reversed for a big-endian file, then copied out with memcpy, which
                // needs no alignment.
                for (std::size_t i = 0; i < sizeof (Stored); ++i)
                    b[i] = p[BigEndian ? sizeof (Stored) - 1 - i : i];

                Stored value;
                std::memcpy (&value, b, sizeof value);
                return (float) value;
            }
        };

        template <typename Sample, int Bytes>
        void convertFrames (const std::uint8_t* in, float* const* out, int frames, int numChannels)
        {
            // Stereo with its channel count known to the compiler, which then
            // unrolls and vectorises the loop: the commonest file, read at twice the speed.
            if (numChannels == 2)
            {
                auto* left = out[0];
                auto* right = out[1];

                for (int i = 0; i < frames; ++i, in += 2 * Bytes)
                {
                    left[i] = Sample::get (in);
                    right[i] = Sample::get (in + Bytes);
                }

                return;
            }

            for (int i = 0; i < frames; ++i)
                for (int ch = 0; ch < numChannels; ++ch, in += Bytes)
                    out[ch][i] = Sample::get (in);
        }

        template <bool BigEndian>
        PcmReader::Converter converterFor (const PcmLayout& layout)
        {
            if (layout.encoding == PcmLayout::Encoding::floatingPoint)
                return layout.bytesPerSample == 8 ? convertFrames<Floating<double, BigEndian>, 8>
                                                  : convertFrames<Floating<float, BigEndian>, 4>;

            if (layout.encoding == PcmLayout::Encoding::unsignedInteger)
                return convertFrames<Unsigned8, 1>;

            // Signed one-byte samples land here, since WAV's unsigned ones are taken above; any
            // width other than 1 to 3 takes the four-byte path.
            switch (layout.bytesPerSample)
            {
                case 1: return convertFrames<Integer<1, BigEndian>, 1>;
                case 2: return convertFrames<Integer<2, BigEndian>, 2>;
                case 3: return convertFrames<Integer<3, BigEndian>, 3>;
                default: return convertFrames<Integer<4, BigEndian>, 4>;
            }
        }
    }

    // capacity is the largest multiple of a frame that fits in bufferBytes, and at least one
    // frame: 6-byte frames give 21845 frames, so 131070 bytes. The loadSlack bytes past it keep
    // the last sample's four-byte load inside the vector.
    PcmReader::PcmReader (std::unique_ptr<SourceFile> fileToRead, const PcmLayout& layoutToUse)
        : file (std::move (fileToRead)),
          layout (layoutToUse),
          convert (layout.bigEndian ? converterFor<true> (layout) : converterFor<false> (layout)),
          position (layout.dataStart),
          fetched (layout.dataStart),
          end (layout.dataStart + layout.dataBytes),
          capacity (std::max (bufferBytes / layout.frameBytes(), 1) * layout.frameBytes()),
          bytes ((std::size_t) capacity + loadSlack)
    {
        channels = layout.numChannels;
        rate = layout.sampleRate;
        declared = layout.declaredFrames;
        notes = layout.warnings;
    }

    bool PcmReader::refill()
    {
        const auto frameBytes = layout.frameBytes();
        // Only whole frames are asked for: with 1000 bytes left and 6-byte frames it asks for 996,
        // so a trailing partial frame is never read.
        const auto wanted = std::min<std::int64_t> (capacity, (end - fetched) / frameBytes * frameBytes);

        if (wanted <= 0)
            return false;

        const auto got = file->readAt (fetched, bytes.data(), (std::size_t) wanted);

        if (got < 0)
        {
            notes.push_back ("a read error stopped the audio early");
            // With end at fetched, each later refill() returns false and read() returns 0.
            end = fetched;
            return false;
        }

        // A short read's partial frame is dropped; since end also moves back, those bytes are
        // never read again.
        const auto whole = got / frameBytes * frameBytes;
        fetched += whole;
        filled = (int) whole;
        used = 0;

        // The file ended sooner than when it was opened (cut while being read).
        if (got < wanted)
            end = fetched;

        return whole > 0;
    }

    int PcmReader::read (float* const* destination, int maxFrames)
    {
        if (used == filled && ! refill())
            return 0;

        const auto frameBytes = layout.frameBytes();
        // A maxFrames of 0 or less gives 0, which a caller takes as the end.
        const auto frames = std::min ({ maxFrames, maxBlockFrames, (filled - used) / frameBytes });

        if (frames <= 0)
            return 0;

        convert (bytes.data() + used, destination, frames, layout.numChannels);
        used += frames * frameBytes;
        position += (std::int64_t) frames * frameBytes;
        return frames;
    }

    double PcmReader::progress() const noexcept
    {
        // position counts from the start of the file, so progress begins at the header's share; an
        // empty file counts as done.
        return file->size() > 0 ? std::clamp ((double) position / (double) file->size(), 0.0, 1.0) : 1.0;
    }
}
