// Feeds arbitrary bytes to the render tool's input side as a file. Every
// input must be opened or refused at once with a reason, reading must come to
// an end, and an uncompressed file may never hand out more audio than its
// bytes hold. Crashes, hangs and memory growth are libFuzzer's and the
// sanitizers' to catch: scripts/fuzz.sh runs it with a time limit per input
// and a ceiling on memory, so a blow-up or a hang is a finding.
//
// On start, an empty corpus folder is seeded with small WAV, RF64, AIFF,
// AIFF-C and FLAC files and with the hostile ones the tests keep.

#include "SeedFolders.h"
#include "SampleReader.h"
#include "support/InputFixtures.h"

#include <FLAC/stream_encoder.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using namespace testing_support::chunks;

    void save (const std::string& path, const Bytes& bytes)
    {
        std::ofstream (path, std::ios::binary).write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
    }

    void saveFlac (const std::string& path, int channels, int bits)
    {
        constexpr int frames = 300;
        auto* encoder = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels (encoder, (unsigned) channels);
        FLAC__stream_encoder_set_bits_per_sample (encoder, (unsigned) bits);
        FLAC__stream_encoder_set_sample_rate (encoder, 48000);
        FLAC__stream_encoder_set_blocksize (encoder, 128);

        if (FLAC__stream_encoder_init_file (encoder, path.c_str(), nullptr, nullptr) != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
            std::abort();

        std::vector<FLAC__int32> samples;
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch)
                samples.push_back ((FLAC__int32) (signalAt (i, ch) * (double) ((1 << (bits - 1)) - 1)));

        FLAC__stream_encoder_process_interleaved (encoder, samples.data(), frames);
        FLAC__stream_encoder_finish (encoder);
        FLAC__stream_encoder_delete (encoder);
    }

    void writeSeeds (const std::string& corpus)
    {
        const auto in = [&] (const char* name)
        { return corpus + "/" + name; };

        save (in ("wav16-stereo"), wav ({ fmt (2), { "data", samples16 (200, 2) } }));
        save (in ("wav-float-mono"), wav ({ fmt (1, 44100, 32, 3), { "data", samplesFloat ({ 0.5f, -0.25f, 0.125f, 1.5f }) } }));
        save (in ("wav-data-first"), wav ({ { "JUNK", {} }, { "data", samples16 (50, 2) }, fmt (2) }));
        save (in ("wav-unfinished"), wav ({ fmt (2), { "data", samples16 (50, 2), 0 } }));
        save (in ("wav-metadata"), wav ({ fmt (2), { "bext", Bytes (602, 0) }, { "data", samples16 (50, 2) }, { "LIST", text ("adtl"), 1000 } }));

        Bytes rf64 = container ("RF64", "WAVE", { { "ds64", Bytes (28, 0) }, fmt (2), { "data", samples16 (50, 2), 0xffffffff } }, false);
        rf64[28] = 200;
        save (in ("rf64"), rf64);

        save (in ("aiff16-stereo"), aiff ({ comm (2, 100), ssnd (samples16 (100, 2, true)) }));
        save (in ("aifc-sowt"), aiff ({ comm (1, 100, 16, 44100.0, "sowt"), ssnd (samples16 (100, 1)) }, true));
        save (in ("aifc-fl32"), aiff ({ comm (1, 2, 32, 96000.0, "fl32"), ssnd (samplesFloat ({ 0.5f, -0.5f }, true)) }, true));
        save (in ("aiff-no-ssnd"), aiff ({ comm (2, 100) }));

        saveFlac (in ("flac16-stereo"), 2, 16);
        saveFlac (in ("flac24-mono"), 1, 24);

        // The hostile files the tests keep, but for the largest (the fuzzer grows its own).
        int n = 0;
        for (const auto& fixture : testing_support::inputFixtures())
            if (fixture.bytes.size() <= 65536)
                save (corpus + "/fixture-" + std::to_string (++n), fixture.bytes);
    }

    /** The one scratch file every input is written to, in memory when /dev/shm is there. */
    const std::string& scratchFile()
    {
        static const auto* path = new std::string ((access ("/dev/shm", W_OK) == 0 ? std::string ("/dev/shm") : std::string ("/tmp"))
                                                   + "/glimra-input-fuzz-" + std::to_string (getpid()));
        return *path;
    }
}

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    seedEmptyCorpusFolders (*argc, *argv, writeSeeds);

    std::atexit ([]
                 { std::remove (scratchFile().c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    save (scratchFile(), Bytes (data, data + size));

    std::string error;
    const auto reader = audiofiles::SampleReader::open (scratchFile(), error);

    if (reader == nullptr)
    {
        if (error.empty())
            std::abort(); // a refusal always says why

        return 0;
    }

    const auto channels = reader->numChannels();

    if (channels < 1)
        std::abort();

    // The tool refuses more than two channels after opening; reading a wide
    // file must still be sound, in blocks this harness can afford.
    const auto blockFrames = channels <= 8 ? 4096 : 16;
    std::vector<std::vector<float>> buffers ((size_t) channels, std::vector<float> ((size_t) blockFrames));
    std::vector<float*> pointers;
    for (auto& b : buffers)
        pointers.push_back (b.data());

    std::int64_t frames = 0;

    while (const auto n = reader->read (pointers.data(), blockFrames))
    {
        if (n < 0 || n > blockFrames)
            std::abort();

        frames += n;
    }

    // PCM takes at least one byte per sample; only FLAC (perhaps behind an ID3 tag) may expand.
    const auto isFlac = size >= 4 && (std::memcmp (data, "fLaC", 4) == 0 || std::memcmp (data, "ID3", 3) == 0);

    if (! isFlac && frames * channels > (std::int64_t) size)
        std::abort();

    if (reader->read (pointers.data(), blockFrames) != 0)
        std::abort(); // the end stays the end

    return 0;
}
