// The render tool's input side on good, cut and damaged files of each format:
// it hands out exactly the audio a file holds, never what a header claims.

#include "AudioInput.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <random>
#include <sys/resource.h>

namespace
{
    constexpr int frames = 24000;

    struct Format
    {
        const char* extension;
        int bits;
        std::function<juce::AudioFormat*()> make;
    };

    const Format formats[] {
        { ".wav", 16, [] { return new juce::WavAudioFormat(); } },
        { ".wav", 32, [] { return new juce::WavAudioFormat(); } },
        { ".aiff", 24, [] { return new juce::AiffAudioFormat(); } },
        { ".flac", 16, [] { return new juce::FlacAudioFormat(); } },
        { ".flac", 24, [] { return new juce::FlacAudioFormat(); } },
    };

    // Channel ch holds a sine that advances 0.01 × (ch + 1) radians a frame at amplitude 0.5, so
    // each channel differs and a swap or a shift shows up. For example, channel 1 at frame 100
    // holds 0.5 × sin(2) ≈ 0.455.
    juce::AudioBuffer<float> makeSignal (int channels)
    {
        juce::AudioBuffer<float> audio (channels, frames);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                audio.setSample (ch, i, 0.5f * (float) std::sin (0.01 * i * (ch + 1)));

        return audio;
    }

    // Encodes the audio at 48000 Hz into a memory block using the format's own writer and the bit
    // depth from the table.
    juce::MemoryBlock encode (const Format& format, const juce::AudioBuffer<float>& audio)
    {
        juce::MemoryBlock bytes;
        std::unique_ptr<juce::AudioFormat> codec (format.make());
        std::unique_ptr<juce::AudioFormatWriter> writer (
            codec->createWriterFor (new juce::MemoryOutputStream (bytes, false), 48000.0,
                                    (unsigned int) audio.getNumChannels(), format.bits, {}, 0));
        EXPECT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        // Destroying the writer before the bytes are returned lets it finish the header, so the
        // block holds a complete file.
        writer.reset();
        return bytes;
    }

    // The outcome of one readAll. When AudioInput::open returns null, opened stays false and error
    // holds the refusal.
    struct Read
    {
        bool opened = false;
        juce::String error;
        juce::AudioBuffer<float> audio;
        // Copied from wasTruncated once reading has stopped.
        bool truncated = false;
    };

    /** Reads a whole file through AudioInput in blocks of 512, keeping at most maxFrames. */
    Read readAll (const juce::File& file, int maxFrames = 4 * frames)
    {
        Read result;
        auto input = AudioInput::open (file, result.error);

        if (input == nullptr)
            return result;

        result.opened = true;
        juce::AudioBuffer<float> block (input->getNumChannels(), 512);
        result.audio.setSize (input->getNumChannels(), 0);
        int total = 0;

        // Reads until read returns 0. Each block's frames are appended to result.audio, which
        // grows while keeping what it already holds.
        while (const auto got = input->read (block, 512))
        {
            // Stops a reader that runs past what any file could hold. With the default cap of
            // 96000 frames, four times the length written, a correct reader never reaches it.
            if (total + got > maxFrames)
            {
                ADD_FAILURE() << file.getFileName() << " yields more audio than it holds";
                break;
            }

            result.audio.setSize (input->getNumChannels(), total + got, true);

            for (int ch = 0; ch < input->getNumChannels(); ++ch)
                result.audio.copyFrom (ch, total, block, ch, 0, got);

            total += got;
        }

        // Asked only after the loop, once the input has met the end of the real data.
        result.truncated = input->wasTruncated();
        return result;
    }

    // Each test gets its own empty folder, created in the constructor and removed with everything
    // in it in the destructor.
    class RenderInput : public testing::Test
    {
    protected:
        RenderInput()    { folder.createDirectory(); }
        ~RenderInput() override   { folder.deleteRecursively(); }

        juce::File write (const juce::String& name, const void* data, size_t size)
        {
            auto file = folder.getChildFile (name);
            file.replaceWithData (data, size);
            return file;
        }

        // createTempFile supplies a fresh name only. The constructor turns it into a directory.
        juce::File folder { juce::File::createTempFile ("glimra-input-test") };
    };

    void expectSameAudio (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected, int bits)
    {
        ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels());
        ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());
        // Integer formats may differ by two steps of their last bit, for example 2/32768 ≈ 6.1e-5
        // at 16 bits and 2/8388608 ≈ 2.4e-7 at 24 bits. 32-bit files must match exactly.
        const auto tolerance = bits == 32 ? 0.0f : 2.0f / (float) (1 << (bits - 1));

        for (int ch = 0; ch < actual.getNumChannels(); ++ch)
            for (int i = 0; i < actual.getNumSamples(); ++i)
                ASSERT_NEAR (actual.getSample (ch, i), expected.getSample (ch, i), tolerance) << "channel " << ch << ", frame " << i;
    }
}

TEST_F (RenderInput, EachFormatReadsBackWhatWasWritten)
{
    // Five formats times mono and stereo gives ten round trips. Each reuses one file name per
    // extension.
    for (const auto& format : formats)
        for (const auto channels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (format.extension) + " " + juce::String (format.bits) + "-bit, " + juce::String (channels) + " ch");
            const auto audio = makeSignal (channels);
            const auto bytes = encode (format, audio);
            const auto read = readAll (write ("good" + juce::String (format.extension), bytes.getData(), bytes.getSize()));

            ASSERT_TRUE (read.opened) << read.error;
            EXPECT_FALSE (read.truncated);
            expectSameAudio (read.audio, audio, format.bits);
        }
}

TEST_F (RenderInput, ACutFileYieldsTheAudioItHoldsAndSaysItWasCut)
{
    for (const auto& format : formats)
    {
        SCOPED_TRACE (juce::String (format.extension) + " " + juce::String (format.bits) + "-bit");
        const auto audio = makeSignal (2);
        const auto bytes = encode (format, audio);

        // Cut at a third of the file: the header still declares every frame.
        const auto read = readAll (write ("cut" + juce::String (format.extension), bytes.getData(), bytes.getSize() / 3));
        ASSERT_TRUE (read.opened) << read.error;
        EXPECT_TRUE (read.truncated);

        const auto kept = read.audio.getNumSamples();
        // With frames = 24000, kept must lie between 2400 and 12000, a loose window around the
        // third that survived.
        EXPECT_GT (kept, frames / 10);   // FLAC keeps whole frames of 4096 only
        EXPECT_LT (kept, frames / 2);

        // What is handed out is the start of the original, not padding.
        juce::AudioBuffer<float> start (2, kept);
        for (int ch = 0; ch < 2; ++ch)
            start.copyFrom (ch, 0, audio, ch, 0, kept);

        expectSameAudio (read.audio, start, format.bits);
    }
}

TEST_F (RenderInput, AHeaderClaimingHoursOfAudioYieldsOnlyWhatIsThere)
{
    // 38 KB of stereo 16-bit audio whose data chunk claims six hours.
    constexpr juce::uint32 claimed = 6u * 3600u * 48000u * 4u;
    constexpr int present = 9700;
    juce::MemoryOutputStream wav;
    // A 44-byte PCM header written little-endian: RIFF size, a 16-byte fmt chunk (format 1, 2
    // channels, 48000 Hz, 192000 bytes a second, 4-byte frames, 16 bits), then the data chunk with
    // the false size. The claim is 4,147,200,000 bytes, which still fits in 32 bits. The casts to
    // int keep the same bytes.
    wav.write ("RIFF", 4); wav.writeInt ((int) (36 + claimed)); wav.write ("WAVEfmt ", 8);
    wav.writeInt (16); wav.writeShort (1); wav.writeShort (2); wav.writeInt (48000); wav.writeInt (48000 * 4);
    wav.writeShort (4); wav.writeShort (16); wav.write ("data", 4); wav.writeInt ((int) claimed);

    // Writes 19400 interleaved samples, that is 9700 stereo frames ramping through 0 to 1999.
    for (int i = 0; i < present * 2; ++i)
        wav.writeShort ((short) (i % 2000));

    const auto read = readAll (write ("six-hours.wav", wav.getData(), wav.getDataSize()));
    ASSERT_TRUE (read.opened) << read.error;
    EXPECT_TRUE (read.truncated);
    EXPECT_EQ (read.audio.getNumSamples(), present);
}

TEST_F (RenderInput, DamagedHeadersNeverCrashHangOrClaimMemory)
{
    // A seeded table of damage to each format's header: 32-bit fields forced
    // to 0, 1, all ones, half range and random values; random bit flips; and
    // cuts inside the header. Every case must open and read to the end (or be
    // refused) without yielding more audio than the bytes hold.
    std::mt19937 random (11);
    auto cases = 0, opened = 0;

    for (const auto& format : formats)
    {
        const auto bytes = encode (format, makeSignal (2));
        // Damage is confined to the first 128 bytes for FLAC and 64 for the others, or the whole
        // file if it is shorter.
        const auto headerSize = std::min<size_t> (bytes.getSize(), juce::String (format.extension) == ".flac" ? 128 : 64);
        std::vector<juce::MemoryBlock> damaged;

        // At every even offset with four bytes of room, each of the five values overwrites 32 bits
        // in host byte order. For a 64-byte header that is 31 offsets, giving 155 copies.
        for (size_t at = 0; at + 4 <= headerSize; at += 2)
            for (const auto value : { 0u, 1u, 0xffffffffu, 0x7fffffffu, (juce::uint32) random() })
            {
                auto copy = bytes;
                std::memcpy (static_cast<char*> (copy.getData()) + at, &value, 4);
                damaged.push_back (copy);
            }

        for (int i = 0; i < 300; ++i)
        {
            auto copy = bytes;
            // 1 + random() % 4 gives 1 to 4 flips, and the countdown loop runs exactly that many
            // times, each flipping one bit at a random header byte.
            for (int flips = 1 + (int) (random() % 4); --flips >= 0;)
                static_cast<juce::uint8*> (copy.getData())[random() % headerSize] ^= (juce::uint8) (1u << (random() % 8));
            damaged.push_back (copy);
        }

        // Copies only the first cut bytes, stepping by 3 up to 16 bytes past the header. That
        // gives 27 cuts for a 64-byte header, including an empty file.
        for (size_t cut = 0; cut < headerSize + 16; cut += 3)
            damaged.emplace_back (bytes.getData(), cut);

        for (size_t i = 0; i < damaged.size(); ++i)
        {
            const auto& data = damaged[i];
            // Every case of a format overwrites the same file name.
            const auto file = write ("damaged" + juce::String (format.extension), data.getData(), data.getSize());
            SCOPED_TRACE (file.getFileName() + " case " + juce::String ((int) i));

            // 8-bit mono PCM holds a frame a byte: no file yields more frames than that, or than a few times the original.
            const auto read = readAll (file, std::max ((int) data.getSize(), 4 * frames));
            ++cases;

            // A refusal must come with a message.
            if (! read.opened)
            {
                EXPECT_TRUE (read.error.isNotEmpty());
                continue;
            }

            ++opened;
            // Every source is stereo, but damage may change the declared layout, so only the range
            // 1 to 2 is required.
            EXPECT_GE (read.audio.getNumChannels(), 1);
            EXPECT_LE (read.audio.getNumChannels(), 2);
        }
    }

    std::cout << cases << " damaged files, " << opened << " opened and read to their end" << std::endl;

   #if ! defined (__SANITIZE_ADDRESS__)
    // (AddressSanitizer's shadow memory and allocator make the figure meaningless there.)
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    // ru_maxrss is read in kilobytes, so the limit is 256 MB of peak resident memory. This covers
    // the whole test process up to this point.
    EXPECT_LT (usage.ru_maxrss, 256 * 1024) << "peak memory in KB";
   #endif
}
