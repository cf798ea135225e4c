// Feeds arbitrary bytes to the render tool's input side as a file. Every
// input must be opened or refused at once, reading must come to an end, and
// an uncompressed file may never hand out more audio than its bytes hold.
// Crashes, hangs and memory growth are libFuzzer's and the sanitizers' to
// catch. On start, an empty corpus folder is seeded with small WAV, AIFF and
// FLAC files written by JUCE.

#include "AudioInput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace
{
    struct Seed
    {
        const char* name;
        int bits;
        int channels;
        std::function<juce::AudioFormat*()> make;
    };

    void writeSeeds (const juce::File& corpus)
    {
        const Seed seeds[] {
            { "wav16-stereo", 16, 2, []
              { return new juce::WavAudioFormat(); } },
            { "wav32-mono", 32, 1, []
              { return new juce::WavAudioFormat(); } },
            { "aiff24-stereo", 24, 2, []
              { return new juce::AiffAudioFormat(); } },
            { "flac16-stereo", 16, 2, []
              { return new juce::FlacAudioFormat(); } },
            { "flac24-mono", 24, 1, []
              { return new juce::FlacAudioFormat(); } },
        };

        // Short enough to stay under libFuzzer's default input size.
        constexpr int frames = 300;

        for (const auto& seed : seeds)
        {
            juce::AudioBuffer<float> audio (seed.channels, frames);

            for (int ch = 0; ch < seed.channels; ++ch)
                for (int i = 0; i < frames; ++i)
                    audio.setSample (ch, i, 0.5f * std::sin (0.05f * (float) i * (float) (ch + 1)));

            juce::MemoryBlock bytes;
            std::unique_ptr<juce::AudioFormat> format (seed.make());
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (new juce::MemoryOutputStream (bytes, false), 48000.0,
                                         (unsigned int) seed.channels, seed.bits, {}, 0));

            if (writer == nullptr)
                std::abort();

            writer->writeFromAudioSampleBuffer (audio, 0, frames);
            writer.reset();
            corpus.getChildFile (seed.name).replaceWithData (bytes.getData(), bytes.getSize());
        }
    }

    /** The one scratch file every input is written to, in memory when /dev/shm
        is there. Never destroyed: it is removed at exit, after the statics.
    */
    const juce::File& scratchFile()
    {
        static const auto* file = []
        {
            const juce::File shm ("/dev/shm");
            const auto folder = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
            return new juce::File (folder.getChildFile ("glimra-input-fuzz-" + juce::String (getpid())));
        }();

        return *file;
    }
}

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i)
    {
        const juce::String arg ((*argv)[i]);
        const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (arg));

        if (! arg.startsWith ("-") && folder.isDirectory() && folder.getNumberOfChildFiles (juce::File::findFiles) == 0)
            writeSeeds (folder);
    }

    std::atexit ([]
                 { std::remove (scratchFile().getFullPathName().toRawUTF8()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto& file = scratchFile();

    if (! file.replaceWithData (data, size))
        std::abort();

    juce::String error;
    const auto input = AudioInput::open (file, error);

    if (input == nullptr)
    {
        if (error.isEmpty())
            std::abort(); // a refusal always says why

        return 0;
    }

    const auto channels = input->getNumChannels();

    if (channels < 1 || channels > 2 || ! (input->getSampleRate() > 0.0))
        std::abort();

    juce::AudioBuffer<float> block (channels, 4096);
    juce::int64 frames = 0;

    while (const auto n = input->read (block, block.getNumSamples()))
    {
        if (n < 0 || n > block.getNumSamples())
            std::abort();

        frames += n;
    }

    // PCM takes at least one byte per sample; only FLAC may expand.
    const auto isFlac = size >= 4 && std::memcmp (data, "fLaC", 4) == 0;

    if (! isFlac && frames * channels > (juce::int64) size)
        std::abort();

    if (input->getFramesRead() != frames)
        std::abort();

    return 0;
}
