// The render tool's input side on good, cut and damaged files of each format:
// it hands out exactly the audio a file holds, never what a header claims.
// Then the pieces on its output side that need no plug-in: the formats it
// writes and what it measures.

#include "AudioFiles.h"
#include "AudioInput.h"
#include "Levels.h"
#include "Loudness.h"
#include "StateCheck.h"
#include "support/InputFixtures.h"

#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <limits>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
    // Every generated signal is 24000 frames long, half a second at the 48 kHz the encoders are
    // given. readAll's default cap of 4 * frames (96000) is therefore four times what any encoded
    // test file holds.
    constexpr int frames = 24000;

    // One encoding under test: the file extension, the sample width handed to the writer, and a
    // factory that returns a new codec which encode() then owns through a unique_ptr.
    struct Format
    {
        const char* extension;
        int bits;
        std::function<juce::AudioFormat*()> make;
    };

    // The order matters: later tests take formats[3] as the 16-bit FLAC encoding. The output test
    // below declares a local named formats that hides this table.
    const Format formats[] {
        { ".wav", 16, []
          { return new juce::WavAudioFormat(); } },
        { ".wav", 32, []
          { return new juce::WavAudioFormat(); } },
        { ".aiff", 24, []
          { return new juce::AiffAudioFormat(); } },
        { ".flac", 16, []
          { return new juce::FlacAudioFormat(); } },
        { ".flac", 24, []
          { return new juce::FlacAudioFormat(); } },
        // The rest of the sample encodings the reader converts; 24000 stereo
        // frames of 24 bits are more than its read-ahead buffer holds.
        { ".wav", 8, []
          { return new juce::WavAudioFormat(); } },
        { ".wav", 24, []
          { return new juce::WavAudioFormat(); } },
        { ".aiff", 8, []
          { return new juce::AiffAudioFormat(); } },
        { ".aiff", 16, []
          { return new juce::AiffAudioFormat(); } },
    };

    // Channel ch is a sine stepping 0.01 * (ch + 1) radians per frame, so each channel differs and
    // a swapped channel fails. For example, frame 100 of channel 1 is 0.5 * sin(2.0) ≈ 0.4546. The
    // 0.5 amplitude keeps every encoding well clear of clipping.
    juce::AudioBuffer<float> makeSignal (int channels)
    {
        juce::AudioBuffer<float> audio (channels, frames);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                audio.setSample (ch, i, 0.5f * (float) std::sin (0.01 * i * (ch + 1)));

        return audio;
    }

    // The writer owns the MemoryOutputStream and writes through it into bytes. The writer is given
    // 48 kHz, the format's bit depth, no metadata and quality index 0.
    juce::MemoryBlock encode (const Format& format, const juce::AudioBuffer<float>& audio)
    {
        juce::MemoryBlock bytes;
        std::unique_ptr<juce::AudioFormat> codec (format.make());
        std::unique_ptr<juce::AudioFormatWriter> writer (
            codec->createWriterFor (new juce::MemoryOutputStream (bytes, false), 48000.0,
                                    (unsigned int) audio.getNumChannels(), format.bits, {}, 0));
        EXPECT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        // Destroying the writer flushes it and lets it finish its header before the bytes are
        // returned. Returning without this reset would hand back an unfinished file.
        writer.reset();
        return bytes;
    }

    // What readAll saw. When opened is false, error holds the reason and the other fields stay
    // empty. Otherwise audio holds every frame read, in order.
    struct Read
    {
        bool opened = false;
        juce::String error;
        juce::AudioBuffer<float> audio;
        bool truncated = false;
        juce::StringArray warnings;
    };

    /** Reads a whole file through AudioInput in blocks of 512, keeping at most maxFrames. */
    Read readAll (const juce::File& file, int maxFrames = 4 * frames)
    {
        // AudioInput::open fills result.error and returns null when it refuses the file. In that
        // case the Read goes back with opened still false.
        Read result;
        auto input = AudioInput::open (file, result.error);

        if (input == nullptr)
            return result;

        result.opened = true;
        // One 512-frame block is reused for every read. The result starts at zero frames and grows
        // as blocks arrive.
        juce::AudioBuffer<float> block (input->getNumChannels(), 512);
        result.audio.setSize (input->getNumChannels(), 0);
        int total = 0;

        // The loop ends on the first read that returns 0, so a reader that never reaches 0 would
        // only be stopped by the cap below.
        while (const auto got = input->read (block, 512))
        {
            // The cap turns a reader that invents audio into a failure instead of an endless loop
            // or runaway memory. With the default, anything past 96000 frames fails.
            if (total + got > maxFrames)
            {
                ADD_FAILURE() << file.getFileName() << " yields more audio than it holds";
                break;
            }

            // keepExistingContent is true, so frames already gathered survive the resize. Only the
            // new tail of got frames is filled by the copies below.
            result.audio.setSize (input->getNumChannels(), total + got, true);

            for (int ch = 0; ch < input->getNumChannels(); ++ch)
                result.audio.copyFrom (ch, total, block, ch, 0, got);

            total += got;
        }

        // truncated and warnings are taken only after the input has been read to its end, since
        // cuts and damage are found while reading.
        result.truncated = input->wasTruncated();
        result.warnings = input->getWarnings();
        return result;
    }

    // Each test gets its own temporary folder: the constructor makes it and the destructor deletes
    // it with everything inside, FIFOs included.
    class RenderInput : public testing::Test
    {
    protected:
        RenderInput() { folder.createDirectory(); }
        ~RenderInput() override { folder.deleteRecursively(); }

        // Writing under a name already used replaces that file. This lets loops reuse one name per
        // case.
        juce::File write (const juce::String& name, const void* data, size_t size)
        {
            auto file = folder.getChildFile (name);
            file.replaceWithData (data, size);
            return file;
        }

        // createTempFile yields only an unused name; the constructor turns it into a directory.
        juce::File folder { juce::File::createTempFile ("glimra-input-test") };
    };

    // Shapes must match exactly. Samples may differ by two steps of a signed integer of the given
    // width, and by nothing when bits is 32 (float). For example, 16 bits allow 2 / 32768 ≈ 6.1e-5
    // and 8 bits allow 2 / 128 ≈ 0.0156. A failing ASSERT returns only from this helper, not from
    // the calling test.
    void expectSameAudio (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected, int bits)
    {
        ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels());
        ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());
        const auto tolerance = bits == 32 ? 0.0f : 2.0f / (float) (1 << (bits - 1));

        for (int ch = 0; ch < actual.getNumChannels(); ++ch)
            for (int i = 0; i < actual.getNumSamples(); ++i)
                ASSERT_NEAR (actual.getSample (ch, i), expected.getSample (ch, i), tolerance) << "channel " << ch << ", frame " << i;
    }
}

// Nine encodings, each mono and stereo: eighteen round trips. Each must come back within tolerance
// and also match JUCE's own reader exactly.
TEST_F (RenderInput, EachFormatReadsBackWhatWasWritten)
{
    for (const auto& format : formats)
        for (const auto channels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (format.extension) + " " + juce::String (format.bits) + "-bit, " + juce::String (channels) + " ch");
            const auto audio = makeSignal (channels);
            const auto bytes = encode (format, audio);
            // The file is named "good" plus the extension, and JUCE's reader below reopens it by
            // that same name.
            const auto read = readAll (write ("good" + juce::String (format.extension), bytes.getData(), bytes.getSize()));

            ASSERT_TRUE (read.opened) << read.error;
            EXPECT_FALSE (read.truncated);
            expectSameAudio (read.audio, audio, format.bits);

            // Bit for bit what JUCE's readers, which earlier versions used, read.
            juce::AudioFormatManager manager;
            manager.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> juceReader (manager.createReaderFor (folder.getChildFile ("good" + juce::String (format.extension))));
            ASSERT_NE (juceReader, nullptr);
            juce::AudioBuffer<float> expected (channels, frames);
            // JUCE reads all frames from the start of the file into expected, using both its left
            // and right channel flags.
            juceReader->read (&expected, 0, frames, 0, true, true);

            // This compares exact float equality, not a tolerance.
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < frames; ++i)
                    ASSERT_EQ (read.audio.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", frame " << i;
        }
}

// Each encoding is cut to a third of its bytes. The reader must keep the frames present, report
// the cut and hand out nothing past it.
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

        // For PCM a third of the bytes holds roughly a third of the 24000 frames, about 8000. The
        // bounds 2400 and 12000 leave room for formats that can only hand out whole units of data.
        const auto kept = read.audio.getNumSamples();
        EXPECT_GT (kept, frames / 10); // FLAC keeps whole frames of 4096 only
        EXPECT_LT (kept, frames / 2);

        // What is handed out is the start of the original, not padding.
        juce::AudioBuffer<float> start (2, kept);
        // The expected audio is the first kept frames of the original signal, so padding or audio
        // shifted in time fails.
        for (int ch = 0; ch < 2; ++ch)
            start.copyFrom (ch, 0, audio, ch, 0, kept);

        expectSameAudio (read.audio, start, format.bits);
    }
}

// The file is a plain 44-byte PCM WAV header followed by far less data than its size fields state.
TEST_F (RenderInput, AHeaderClaimingHoursOfAudioYieldsOnlyWhatIsThere)
{
    // 38 KB of stereo 16-bit audio whose data chunk claims six hours.
    constexpr juce::uint32 claimed = 6u * 3600u * 48000u * 4u;
    // 9700 frames × 4 bytes per stereo 16-bit frame is 38,800 bytes of real audio.
    constexpr int present = 9700;
    juce::MemoryOutputStream wav;
    wav.write ("RIFF", 4);
    // claimed is 4,147,200,000 bytes, which fits a uint32 but not an int. The cast keeps the bit
    // pattern, and writeInt writes it little-endian as WAV requires.
    wav.writeInt ((int) (36 + claimed));
    wav.write ("WAVEfmt ", 8);
    wav.writeInt (16);
    // The fmt fields are format tag 1 (integer PCM), 2 channels, 48000 Hz, a byte rate of 48000 *
    // 4, a block align of 4 bytes and 16 bits per sample.
    wav.writeShort (1);
    wav.writeShort (2);
    wav.writeInt (48000);
    wav.writeInt (48000 * 4);
    wav.writeShort (4);
    wav.writeShort (16);
    wav.write ("data", 4);
    wav.writeInt ((int) claimed);

    // There are present * 2 interleaved samples, a ramp of 0 to 1999 repeating.
    for (int i = 0; i < present * 2; ++i)
        wav.writeShort ((short) (i % 2000));

    const auto read = readAll (write ("six-hours.wav", wav.getData(), wav.getDataSize()));
    ASSERT_TRUE (read.opened) << read.error;
    EXPECT_TRUE (read.truncated);
    // Exactly the 9700 frames present, not the hours the header claims.
    EXPECT_EQ (read.audio.getNumSamples(), present);
}

TEST_F (RenderInput, DamagedHeadersNeverCrashHangOrClaimMemory)
{
    // A seeded table of damage to each format's header: 32-bit fields forced
    // to 0, 1, all ones, half range and random values; random bit flips; and
    // cuts inside the header. Every case must open and read to the end (or be
    // refused) without yielding more audio than the bytes hold.
    std::mt19937 random (11);
    // cases counts every damaged file tried, and opened counts those the reader accepted and read
    // to the end.
    auto cases = 0, opened = 0;

    for (const auto& format : formats)
    {
        const auto bytes = encode (format, makeSignal (2));
        // The damage stays in the first 128 bytes of a FLAC or 64 of the others, or the whole file
        // if it is shorter.
        const auto headerSize = std::min<size_t> (bytes.getSize(), juce::String (format.extension) == ".flac" ? 128 : 64);
        std::vector<juce::MemoryBlock> damaged;

        // Every even offset where a 4-byte word fits gets five values. For 64 bytes that is
        // offsets 0 to 60, 31 × 5 = 155 copies; for 128 bytes it is 63 × 5 = 315.
        for (size_t at = 0; at + 4 <= headerSize; at += 2)
            for (const auto value : { 0u, 1u, 0xffffffffu, 0x7fffffffu, (juce::uint32) random() })
            {
                auto copy = bytes;
                // The value is copied in host byte order, so the same number lands differently in
                // little-endian WAV fields and big-endian AIFF or FLAC fields.
                std::memcpy (static_cast<char*> (copy.getData()) + at, &value, 4);
                damaged.push_back (copy);
            }

        // There are 300 more copies, each with 1 to 4 flipped bits. random() % 4 is 0 to 3, and
        // `--flips >= 0` runs the loop that many times plus one.
        for (int i = 0; i < 300; ++i)
        {
            auto copy = bytes;
            for (int flips = 1 + (int) (random() % 4); --flips >= 0;)
                static_cast<juce::uint8*> (copy.getData())[random() % headerSize] ^= (juce::uint8) (1u << (random() % 8));
            damaged.push_back (copy);
        }

        // Each cut keeps the first cut bytes, from an empty file up to 15 bytes past the header,
        // in steps of 3. A 64-byte header gives 27 cuts, so a WAV or AIFF yields 155 + 300 + 27 =
        // 482 cases.
        for (size_t cut = 0; cut < headerSize + 16; cut += 3)
            damaged.emplace_back (bytes.getData(), cut);

        for (size_t i = 0; i < damaged.size(); ++i)
        {
            const auto& data = damaged[i];
            // Every case overwrites the same file, so only one damaged file exists at a time.
            const auto file = write ("damaged" + juce::String (format.extension), data.getData(), data.getSize());
            SCOPED_TRACE (file.getFileName() + " case " + juce::String ((int) i));

            // 8-bit mono PCM holds a frame a byte: no file yields more frames than that, or than a few times the original.
            const auto read = readAll (file, std::max ((int) data.getSize(), 4 * frames));
            ++cases;

            // A refusal is acceptable only when it comes with a reason.
            if (! read.opened)
            {
                EXPECT_TRUE (read.error.isNotEmpty());
                continue;
            }

            ++opened;
            EXPECT_GE (read.audio.getNumChannels(), 1);
            EXPECT_LE (read.audio.getNumChannels(), 2);
        }
    }

    // The counts are printed so a run shows how many damaged files were accepted rather than
    // refused.
    std::cout << cases << " damaged files, " << opened << " opened and read to their end" << std::endl;

#if ! defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer's shadow memory and allocator make the figure meaningless there.)
    rusage usage {};
    // On Linux ru_maxrss is the process's peak resident size in kilobytes. It covers everything
    // this process has run so far, not just this test; the limit is 256 MB.
    getrusage (RUSAGE_SELF, &usage);
    EXPECT_LT (usage.ru_maxrss, 256 * 1024) << "peak memory in KB";
#endif
}

TEST_F (RenderInput, FilesFromStrangersAreReadByWhatTheyHoldOrRefusedWithAReason)
{
    using namespace testing_support;

    // In each fixture, frames of 0 means the file must be refused with says in the error.
    // Otherwise says is a warning that must appear, or nullptr when no warning may appear.
    for (const auto& fixture : inputFixtures())
    {
        SCOPED_TRACE (fixture.name);
        // The file is named without an extension, so the reader has no extension to go by.
        const auto read = readAll (write ("fixture", fixture.bytes.data(), fixture.bytes.size()));

        if (fixture.frames == 0)
        {
            EXPECT_FALSE (read.opened);
            EXPECT_TRUE (read.error.contains (fixture.says)) << read.error;
            continue;
        }

        ASSERT_TRUE (read.opened) << read.error;
        // The frame count must match exactly: neither what a header claims nor padding.
        ASSERT_EQ (read.audio.getNumSamples(), fixture.frames);
        EXPECT_FALSE (read.truncated);

        if (fixture.says == nullptr)
            EXPECT_TRUE (read.warnings.isEmpty()) << read.warnings.joinIntoString ("; ");
        else
            EXPECT_TRUE (read.warnings.joinIntoString ("; ").contains (fixture.says)) << read.warnings.joinIntoString ("; ");

        // Every sample must be finite. The 100-frame fixtures must also match chunks::signalAt to
        // within one 16-bit step.
        for (int ch = 0; ch < read.audio.getNumChannels(); ++ch)
            for (int i = 0; i < read.audio.getNumSamples(); ++i)
            {
                const auto x = read.audio.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (x));

                // Every 16-bit fixture holds the same signal.
                if (read.audio.getNumSamples() == 100)
                    ASSERT_NEAR (x, chunks::signalAt (i, ch), 1.0 / 32767.0) << "channel " << ch << ", frame " << i;
            }
    }
}

TEST_F (RenderInput, AFlacStreamLongerThanItsStreamInfoSaysIsReadWhole)
{
    // This is formats[3], 16-bit stereo FLAC of the full 24000 frames.
    const auto bytes = encode (formats[3], makeSignal (2));
    auto patched = bytes;
    auto* b = static_cast<juce::uint8*> (patched.getData());

    // STREAMINFO's 36-bit total: the low half of byte 21, then bytes 22 to 25.
    b[21] &= 0xf0;
    b[22] = b[23] = b[24] = 0;
    b[25] = 100;

    const auto read = readAll (write ("long.flac", patched.getData(), patched.getSize()));
    ASSERT_TRUE (read.opened) << read.error;
    // The stream is trusted over STREAMINFO: all 24000 frames, no truncation, and a warning giving
    // both counts.
    EXPECT_EQ (read.audio.getNumSamples(), frames);
    EXPECT_FALSE (read.truncated);
    EXPECT_TRUE (read.warnings.joinIntoString ("; ").contains ("declares 100 frames but the stream holds " + juce::String (frames)))
        << read.warnings.joinIntoString ("; ");
}

TEST_F (RenderInput, AFlacBehindAnId3TagIsRead)
{
    const auto audio = makeSignal (2);
    const auto flac = encode (formats[3], audio);

    // An ID3v2.4 tag of 300 bytes (a size in four 7-bit bytes: 2 * 128 + 44), as taggers write it.
    juce::MemoryBlock tagged ("ID3\x04\0\0\0\0\x02\x2c", 10);
    tagged.append (juce::String::repeatedString ("T", 300).toRawUTF8(), 300);
    tagged.append (flac.getData(), flac.getSize());

    const auto read = readAll (write ("tagged.flac", tagged.getData(), tagged.getSize()));
    ASSERT_TRUE (read.opened) << read.error;
    // The sizes must match exactly, so no tag byte may surface as audio.
    expectSameAudio (read.audio, audio, 16);
}

TEST_F (RenderInput, ADamagedFlacFrameStaysInItsPlaceAndIsCountedOnce)
{
    // Ten frames of 1,200 mono samples, each frame a level of its own, encoded
    // with the byte offset of every frame kept.
    constexpr int block = 1200, blocks = 10;
    // Holds the encoded stream and the byte offset where each audio frame starts, so a given frame
    // can be spoilt.
    struct Encoded
    {
        std::vector<juce::uint8> bytes;
        std::vector<size_t> frameStarts;
    } encoded;

    auto* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels (encoder, 1);
    FLAC__stream_encoder_set_bits_per_sample (encoder, 16);
    FLAC__stream_encoder_set_sample_rate (encoder, 48000);
    FLAC__stream_encoder_set_blocksize (encoder, block);
    // The write callback appends every write to bytes. Writes carrying samples are audio frames,
    // and their start offset is taken before appending, so it points at the frame's first byte.
    const auto collect = [] (const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t samples, uint32_t, void* data)
    {
        auto& out = *static_cast<Encoded*> (data);
        if (samples > 0)
            out.frameStarts.push_back (out.bytes.size());
        out.bytes.insert (out.bytes.end(), buffer, buffer + bytes);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    // The encoder is set up with no seek, tell or metadata callbacks, and with encoded as the
    // callback's data.
    ASSERT_EQ (FLAC__stream_encoder_init_stream (encoder, collect, nullptr, nullptr, nullptr, &encoded), FLAC__STREAM_ENCODER_INIT_STATUS_OK);

    std::vector<FLAC__int32> samples;
    // Block b holds (b + 1) * 2000 plus a ripple of 0 to 600 in steps of 100 repeating every 7
    // samples. For example, sample 3 of block 0 is 2300. No sample is 0, so only the reader's fill
    // can be silent, and no two blocks overlap in value, so a shifted block is caught.
    for (int b = 0; b < blocks; ++b)
        for (int i = 0; i < block; ++i)
            samples.push_back ((b + 1) * 2000 + (i % 7) * 100);

    // As mono, the count of interleaved samples is the frame count: 12000.
    FLAC__stream_encoder_process_interleaved (encoder, samples.data(), (uint32_t) samples.size());
    FLAC__stream_encoder_finish (encoder);
    FLAC__stream_encoder_delete (encoder);
    // With a fixed blocksize of 1200, the 12000 samples must arrive as exactly ten audio frames.
    ASSERT_EQ (encoded.frameStarts.size(), (size_t) blocks);

    struct Case
    {
        const char* name;
        size_t offsetInFrame; ///< the byte of the second frame spoilt
    };

    // A byte in the samples fails the frame's CRC; a spoilt sync code loses the frame altogether.
    for (const auto& c : { Case { "samples", 20 }, Case { "sync code", 0 } })
    {
        SCOPED_TRACE (c.name);
        auto damaged = encoded.bytes;
        // XOR with 0x5a changes the chosen byte of the second frame (index 1) and nothing else.
        damaged[encoded.frameStarts[1] + c.offsetInFrame] ^= 0x5a;

        const auto read = readAll (write ("damaged.flac", damaged.data(), damaged.size()));
        ASSERT_TRUE (read.opened) << read.error;
        // The total frame count is kept, so a lost frame is filled in place rather than dropped,
        // and later frames keep their times.
        ASSERT_EQ (read.audio.getNumSamples(), block * blocks);

        // Every frame at its own time: the damaged one silent, the one after
        // it too when the damage took its header along, every later one exact.
        for (int b = 0; b < blocks; ++b)
        {
            // An all-zero block has min and max of 0, which equals the default empty Range.
            const auto silent = read.audio.findMinMax (0, b * block, block) == juce::Range<float>();
            // Frame 1 must be silent, frame 2 may be either, and every other frame must hold
            // audio.
            ASSERT_TRUE (b == 1 ? silent : b == 2 ? true
                                                  : ! silent)
                << "frame " << b;

            // Frames that survive must be decoded exactly: each 16-bit sample divided by 32768.
            // For example, 2300 becomes ≈ 0.0702.
            for (int i = 0; i < block && ! silent; ++i)
                ASSERT_EQ (read.audio.getSample (0, b * block + i), (float) samples[(size_t) (b * block + i)] / 32768.0f)
                    << "frame " << b << ", sample " << i;
        }

        // Whether one or two frames are lost, the warning counts one damaged stretch.
        EXPECT_TRUE (read.warnings.joinIntoString ("; ").contains ("1 damaged stretch")) << read.warnings.joinIntoString ("; ");
    }
}

TEST_F (RenderInput, WhatIsNotAFileIsRefusedAtOnce)
{
    const auto fifo = folder.getChildFile ("stream.wav");
    // Opening a FIFO for reading blocks until a writer appears and none ever does, so this case
    // only ends if the FIFO is refused before it is opened.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        juce::File file;
        const char* says;
    };

    // The cases are a FIFO, a device that reads forever, a directory and a missing path. Each must
    // be refused with its own reason.
    for (const auto& [file, says] : { Case { fifo, "a pipe (FIFO)" }, Case { juce::File ("/dev/zero"), "a device" },
                                      Case { folder, "a folder" }, Case { folder.getChildFile ("missing.wav"), "no such file" } })
    {
        SCOPED_TRACE (file.getFullPathName());
        const auto read = readAll (file);
        EXPECT_FALSE (read.opened);
        EXPECT_TRUE (read.error.contains (says)) << read.error;
    }
}

//==============================================================================
TEST_F (RenderInput, OutputsRoundTripInTheFormatTheirNameSays)
{
    // bits of 0 asks for the default for the extension. expectedBits and floating are what JUCE's
    // reader must then report.
    struct Case
    {
        const char* name;
        int bits;
        int expectedBits;
        bool floating;
    };

    // The defaults are 32-bit float for WAV and 24-bit integer for AIFF and FLAC. "out.AIF" checks
    // that an upper-case, three-letter extension still selects AIFF.
    const Case cases[] {
        { "out.wav", 0, 32, true },
        { "out.wav", 16, 16, false },
        { "out.aiff", 0, 24, false },
        { "out.AIF", 16, 16, false },
        { "out.flac", 0, 24, false },
        { "out.flac", 16, 16, false },
    };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& c : cases)
        for (const auto channels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (c.name) + " --bits " + juce::String (c.bits) + ", " + juce::String (channels) + " ch");
            const auto audio = makeSignal (channels);
            const auto file = folder.getChildFile (c.name);
            juce::String error;
            ASSERT_TRUE (writeAudioFile (file, audio, 48000.0, c.bits, error)) << error;

            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            ASSERT_NE (reader, nullptr);
            // The reader JUCE picks by sniffing must be the format registered for the name's
            // extension, so the file is written in the format its name says.
            EXPECT_EQ (reader->getFormatName(), formats.findFormatForFileExtension (file.getFileExtension())->getFormatName());
            EXPECT_EQ ((int) reader->bitsPerSample, c.expectedBits);
            EXPECT_EQ (reader->usesFloatingPointData, c.floating);
            reader.reset();

            const auto read = readAll (file);
            ASSERT_TRUE (read.opened) << read.error;
            // Float output is compared exactly; integer output is compared within two steps of its
            // width.
            expectSameAudio (read.audio, audio, c.floating ? 32 : c.expectedBits);
            // Exactly one file in the folder: anything used while writing must be gone. Deleting
            // it leaves the next case an empty folder.
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file left";
            file.deleteFile();
        }
}

TEST_F (RenderInput, AFloatWavCarriesTheFormatChunkFloatRequires)
{
    for (const auto channels : { 1, 2 })
    {
        const auto file = folder.getChildFile ("float.wav");
        juce::String error;
        // 32 bits written to .wav must produce float samples, which the fmt chunk checked below
        // has to declare.
        ASSERT_TRUE (writeAudioFile (file, makeSignal (channels), 44100.0, 32, error)) << error;

        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto* data = static_cast<const char*> (bytes.getData());

        // Walk the chunks to fmt: 18 bytes, format 3 (IEEE float), an extension size of 0.
        size_t at = 12;
        while (at + 8 <= bytes.getSize() && std::memcmp (data + at, "fmt ", 4) != 0)
            at += 8 + (size_t) juce::ByteOrder::littleEndianInt (data + at + 4);

        ASSERT_LT (at + 26, bytes.getSize());
        // Within fmt: the size sits at at+4 and the body starts at at+8. The format tag is there,
        // and after 16 bytes of fields the extension size sits at at+24. With an 18-byte body,
        // "data" must follow at at+26.
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (data + at + 4), 18u);
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (data + at + 8), 3);
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (data + at + 24), 0);
        EXPECT_EQ (std::memcmp (data + at + 26, "data", 4), 0) << "the audio starts where it did";
        expectSameAudio (readAll (file).audio, makeSignal (channels), 32);
    }
}

TEST_F (RenderInput, OutputsItCannotWriteAreRefusedBeforeAnythingIsWritten)
{
    struct Case
    {
        const char* name;
        int bits;
        const char* message;
    };

    // Each case must fail in open() with its message: an unknown extension, no extension, or 32
    // bits for a format that cannot hold them.
    const Case cases[] {
        { "out.mp3", 0, "no writer for .mp3 files (name the output .wav, .aiff or .flac)" },
        { "out", 0, "the name has no extension" },
        { "out.flac", 32, "FLAC holds 16 or 24-bit samples, not 32" },
        { "out.aiff", 32, "AIFF holds 16 or 24-bit samples, not 32" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AudioOutput output;
        juce::String error;
        EXPECT_FALSE (output.open (folder.getChildFile (c.name), 48000.0, 2, c.bits, error));
        EXPECT_TRUE (error.contains (c.message)) << error;
        // No file (hidden ones ignored) may exist after a refused open.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 0);
    }
}

//==============================================================================
namespace
{
    // The URI every accepted LV2 preset must name in lv2:appliesTo.
    const std::string pluginUri = "urn:test:glimra";

    /** A VST3 state as JUCE's host saves it, around the given component state. */
    std::string vst3State (const juce::MemoryBlock& component, const juce::String& inner = {})
    {
        // The component state is base64 inside IComponent, with any extra elements after it.
        // copyXmlToBinary then wraps the parsed XML in JUCE's binary header.
        const auto xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<VST3PluginState>\n  <IComponent>"
                         + component.toBase64Encoding() + "</IComponent>\n" + inner + "</VST3PluginState>\n";
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
        return { static_cast<const char*> (block.getData()), block.getSize() };
    }

    std::string withHeader (const std::string& xml)
    {
        // The four spaces after the magic are placeholders for the XML length copied in below. The
        // bytes then start the same way as vst3State's, but the XML never goes through parseXML,
        // so shapes it would not produce can be built.
        std::string bytes = "VC2!    " + xml;
        const auto length = (juce::uint32) xml.size();
        // The length is copied in host byte order.
        std::memcpy (bytes.data() + 4, &length, 4);
        return bytes;
    }

    std::string turtle (const std::string& body)
    {
        // Declares the lv2 and pset prefixes the Turtle cases use.
        return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n" + body;
    }
}

// A --state file is read by JUCE's recursive XML parser (VST3) or lilv (LV2),
// which crash on hostile input: only the shape the tool saves gets through.
TEST (StateCheck, OnlyAStateOfThePluginReachesTheHostsParser)
{
    // The lengths include the embedded NULs. The two states differ only in these component bytes,
    // so ours versus theirs can only be told from them.
    const juce::MemoryBlock ours ("PARAMETERS\0\x01\x02 more of the tree", 30);
    const juce::MemoryBlock theirs ("OTHERPLUGIN\0\x01", 14);
    std::string deep;
    // This builds 26,300 nested opening tags, 78,900 bytes, with no closing tags.
    for (int i = 0; i < 26300; ++i)
        deep += "<a>";

    struct Case
    {
        const char* name;
        std::string bytes;
        bool lv2;
        const char* says; ///< nullptr: accepted
    };

    // lv2 selects which check runs. says must appear in the problem the check returns, and nullptr
    // means the state must be accepted.
    const Case cases[] {
        { "VST3 state", vst3State (ours), false, nullptr },
        { "VST3 state with its controller", vst3State (ours, "  <IEditController>" + ours.toBase64Encoding() + "</IEditController>\n"), false, nullptr },
        { "empty", "", false, "does not start as a VST3 state" },
        { "text", "just some words", false, "does not start as a VST3 state" },
        { "a WAV", std::string ("RIFF\x24\0\0\0WAVEfmt ", 16), false, "does not start as a VST3 state" },
        { "XML nested 26,300 deep", withHeader ("<VST3PluginState><IComponent>" + deep), false, "holds more than its data" },
        { "declared XML longer than the file", vst3State (ours).substr (0, 40), false, "bytes of XML but" },
        { "a byte count JUCE would allocate", withHeader ("<VST3PluginState><IComponent>9999999.ABCD</IComponent></VST3PluginState>"), false, "declares 9999999 bytes" },
        { "another plug-in's state", vst3State (theirs), false, "not QEL GLIMRA's" },
        { "no component", withHeader ("<VST3PluginState></VST3PluginState>"), false, "no IComponent" },
        { "an attribute", withHeader ("<VST3PluginState a=\"1\"></VST3PluginState>"), false, "not a VST3PluginState" },
        { "an entity", withHeader ("<!DOCTYPE a [<!ENTITY e \"x\">]><VST3PluginState/>"), false, "not a VST3PluginState" },
        { "LV2 preset", turtle ("<urn:p> a pset:Preset ; lv2:appliesTo <" + pluginUri + "> .\n"), true, nullptr },
        { "LV2 preset, blank subject, prefixes lilv knows", "[] a pset:Preset ; lv2:appliesTo <" + pluginUri + "> .\n", true, nullptr },
        { "one triple", "<urn:a> <urn:b> <urn:c> .", true, "no LV2 preset" },
        { "empty Turtle", "", true, "no LV2 preset" },
        { "the preset class as a literal", turtle ("<urn:p> a \"http://lv2plug.in/ns/ext/presets#Preset\" ; lv2:appliesTo <" + pluginUri + "> ."), true, "no LV2 preset" },
        { "another plug-in's preset", turtle ("<urn:p> a pset:Preset ; lv2:appliesTo <urn:other> ."), true, "another plug-in" },
        { "a preset for no plug-in", turtle ("<urn:p> a pset:Preset ."), true, "no lv2:appliesTo" },
        { "two presets", turtle ("<urn:p> a pset:Preset ; lv2:appliesTo <" + pluginUri + "> .\n<urn:q> a pset:Preset .\n"), true, "2 LV2 presets" },
        { "nested 100,000 deep", turtle ("<urn:p> a pset:Preset ; lv2:appliesTo <" + pluginUri + "> ; <urn:x> " + std::string (100000, '[')), true, "brackets" },
        { "not Turtle", "<urn:p> a pset:Preset ; lv2:appliesTo <" + pluginUri + "> ; ;;; garbage", true, "not Turtle" },
        { "a VST3 state given to the LV2", vst3State (ours), true, "not Turtle" },
        // serd writes past a buffer resolving these (lilv with it).
        { "a base directive", "@base <x://?> .\n<urn:p> a <http://lv2plug.in/ns/ext/presets#Preset> ; <http://lv2plug.in/ns/lv2core#appliesTo> <" + pluginUri + "> .", true, "a base directive" },
        { "a relative prefix", "@prefix p: <ht~tp://?> .\n<urn:p> a <http://lv2plug.in/ns/ext/presets#Preset> .", true, "a prefix that is not an absolute IRI" },
        { "a relative IRI", turtle ("<p> a pset:Preset ; lv2:appliesTo <" + pluginUri + "> ."), true, "an IRI that is not absolute" },
        { "a relative datatype", turtle ("<urn:p> a pset:Preset ; lv2:appliesTo <" + pluginUri + "> ; <urn:x> \"1\"^^<t?> ."), true, "not absolute" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto problem = c.lv2 ? statecheck::checkLv2State (c.bytes.data(), c.bytes.size(), pluginUri)
                                   : statecheck::checkVst3State (c.bytes.data(), c.bytes.size());

        // An empty problem means accepted.
        if (c.says == nullptr)
            EXPECT_EQ (problem, "");
        else
            EXPECT_NE (problem.find (c.says), std::string::npos) << problem;
    }
}

//==============================================================================
namespace
{
    /** A stereo sine, the same on both channels, at a level in dBFS, for seconds. */
    void addTone (std::vector<float>& signal, double seconds, double dbfs, double hz = 1000.0, double phase = 0.0)
    {
        // dBFS becomes linear amplitude: -23 dBFS is 10^(-23/20) ≈ 0.0708.
        const auto amplitude = std::pow (10.0, dbfs / 20.0);
        // Each call appends, so successive tones form one continuous signal. For example, 20 s
        // adds 960,000 frames.
        const auto frames = (size_t) (seconds * 48000.0);

        for (size_t i = 0; i < frames; ++i)
            signal.push_back ((float) (amplitude * std::sin (2.0 * M_PI * hz * (double) i / 48000.0 + phase)));
    }

    LoudnessSummary measure (const std::vector<float>& signal)
    {
        // Both channel pointers share one vector, so the meter sees identical stereo, as the test
        // signals specify.
        LoudnessMeter meter (2, 48000.0, LoudnessMeter::integrated | LoudnessMeter::truePeak);
        const float* channels[] { signal.data(), signal.data() };

        // The signal goes in 512-frame blocks, and the last block is shorter when the length is
        // not a multiple of 512.
        for (size_t start = 0; start < signal.size(); start += 512)
        {
            const float* block[] { channels[0] + start, channels[1] + start };
            meter.add (block, (int) std::min<size_t> (512, signal.size() - start));
        }

        return meter.summary();
    }
}

// EBU Tech 3341's minimum tests, built here: a 1 kHz stereo sine reads its
// level in LUFS (within 0.1 LU), the gates leave quiet parts out, and a sine
// at a quarter of the rate, sampled 45 degrees off its peaks, reads its true
// peak, not its sample peak (within +0.2 / -0.4 dB).
TEST (Loudness, ReadsWhatEbuTech3341SignalsAreSpecifiedToRead)
{
    struct Part
    {
        double seconds, dbfs;
    };
    struct Case
    {
        const char* name;
        std::vector<Part> parts;
        double lufs;
    };

    const Case cases[] {
        { "1: -23 dBFS for 20 s", { { 20, -23 } }, -23.0 },
        { "2: -33 dBFS for 20 s", { { 20, -33 } }, -33.0 },
        { "3: -36, -23, -36 dBFS (relative gate)", { { 10, -36 }, { 60, -23 }, { 10, -36 } }, -23.0 },
        { "4: -72, -36, -23, -36, -72 dBFS (both gates)", { { 10, -72 }, { 10, -36 }, { 60, -23 }, { 10, -36 }, { 10, -72 } }, -23.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> signal;

        for (const auto& part : c.parts)
            addTone (signal, part.seconds, part.dbfs);

        EXPECT_NEAR (measure (signal).integratedLufs, c.lufs, 0.1);
    }

    std::vector<float> quarterRate;
    // 12 kHz is a quarter of 48 kHz. With a π/4 phase, every sample lands at ±sin(π/4) ≈ 0.707,
    // about -3 dB, while the true peak is 0 dBTP.
    addTone (quarterRate, 2.0, 0.0, 12000.0, M_PI / 4.0);
    const auto peaks = measure (quarterRate);
    EXPECT_GE (peaks.truePeakDb, -0.4);
    EXPECT_LE (peaks.truePeakDb, 0.2);

    // Silence is below the absolute gate: no loudness at all.
    EXPECT_EQ (measure (std::vector<float> (48000, 0.0f)).integratedLufs, -INFINITY);
}

TEST (Loudness, CountsTheMillisecondsOfInterSamplePeaksOverFullScale)
{
    // Samples at 0.7 of a true peak of 1.2 (+1.6 dBTP) for 50 ms, then 100 ms at half that.
    std::vector<float> signal;
    // Amplitude 1.2, about +1.58 dBTP, for 2400 frames. Its samples land near 0.849, below full
    // scale, so only the true-peak measure sees the overs.
    addTone (signal, 0.05, 20.0 * std::log10 (1.2), 12000.0, M_PI / 4.0);
    // Amplitude 0.6 stays under full scale throughout, so these 100 ms must add nothing to the
    // count.
    addTone (signal, 0.1, 20.0 * std::log10 (0.6), 12000.0, M_PI / 4.0);

    LoudnessMeter meter (1, 48000.0, LoudnessMeter::truePeak, true);
    const float* channels[] { signal.data() };
    meter.add (channels, (int) signal.size());

    // The count must be about 50 ms, within 1 ms.
    EXPECT_NEAR ((double) meter.oversCount(), 50.0, 1.0);
    // The true peak must read the 1.2 amplitude to within 0.3 dB, not the lower sample peak.
    EXPECT_NEAR (meter.summary().truePeakDb, 20.0 * std::log10 (1.2), 0.3);
}

TEST (EnergyAboveCorner, PassesTheBandAboveTheCornerAndNotBelowPairingOutputWithInput)
{
    struct Case
    {
        double hz;
        double expectedDb;
    };

    // A second-order high-pass at 3 kHz: -24 dB two octaves below, -3 dB at the corner, 0 two octaves above.
    const Case cases[] { { 750.0, -24.0 }, { 3000.0, -3.0 }, { 12000.0, 0.0 } };

    for (const auto& c : cases)
        for (const auto channels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (c.hz) + " Hz, " + juce::String (channels) + " ch");
            std::vector<float> tone, half;
            // The input tone is -6 dBFS and the output tone is -12 dBFS, the same frequency 6 dB
            // lower.
            addTone (tone, 1.0, -6.0, c.hz);
            addTone (half, 1.0, -12.0, c.hz);

            // The output 6 dB down, arriving in pieces of other sizes than the input's.
            EnergyAboveCorner above (channels, 3000.0, 48000.0);
            const float* in[] { tone.data(), tone.data() };
            const float* out[] { half.data(), half.data() };
            // The input arrives as 30000 then 18000 frames. The output arrives as 1000 frames then
            // ten pieces of 4700, so the two sides never share a boundary.
            above.addInput (in, 30000);
            above.addOutput (out, 1000);
            above.addInput (std::array<const float*, 2> { in[0] + 30000, in[1] + 30000 }.data(), 18000);

            for (int start = 1000; start < 48000; start += 4700)
                above.addOutput (std::array<const float*, 2> { out[0] + start, out[1] + start }.data(), std::min (4700, 48000 - start));

            // The unfiltered energy of the input, counted once per channel to match what the meter
            // sums.
            auto plain = 0.0;
            for (auto x : tone)
                plain += (double) x * x * channels;

            // The filtered input against the plain energy must give the high-pass response for the
            // case.
            EXPECT_NEAR (gainDb (plain, above.inputEnergy()), c.expectedDb, 0.5);
            // Output and input pass through the same filter, so its response cancels and exactly
            // the 6 dB drop remains, despite the mismatched pieces.
            EXPECT_NEAR (gainDb (above.inputEnergy(), above.outputEnergy()), -6.0, 0.01);
        }
}
