// glimra-engine-run: the engine alone on raw audio, no host and no JUCE, for
// what must be measured outside a test binary: the same input through builds
// for different CPUs (tests/arch/same_sound.py compares them) and the
// instructions a kernel executes per sample (scripts/count_instructions.sh).
//
//   glimra-engine-run [--kernel scalar|sse41|avx2|avx512] [--rate HZ] [--block N]
//                     [--settings FREQ,AMOUNT,MIX | --moving] [--bypass]
//                     [--oversampling 0|1|2|3] IN OUT
//
// IN and OUT are raw 32-bit float stereo, interleaved. IN "noise:N" is N frames
// of seeded white noise instead of a file; OUT "-" writes nothing. --moving
// changes every setting every few blocks, bypass on and off again included;
// --bypass holds the bypass on from the start (the engine then returns at
// once: a run that costs everything but the engine's work).

#include "dsp/Engine.h"
#include "dsp/FlushDenormals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
    dsp::Settings moving (int block)
    {
        switch (block / 7 % 6)
        {
            case 0: return { 3000.0f, 40.0f, 35.0f, false };
            case 1: return { 9000.0f, 85.0f, 60.0f, false };
            case 2: return { 1500.0f, 0.0f, 100.0f, false };
            case 3: return { 12000.0f, 100.0f, 20.0f, true };
            case 4: return { 12000.0f, 100.0f, 20.0f, true };
            default: return { 4125.0f, 35.0f, 35.0f, false };
        }
    }

    int fail (const char* message)
    {
        std::fprintf (stderr, "glimra-engine-run: %s\n", message);
        return 2;
    }
}

int main (int argc, char** argv)
{
    auto set = dsp::getBestInstructionSet();
    double rate = 48000.0;
    int blockSize = 512;
    bool isMoving = false;
    dsp::Settings steady;
    auto oversampling = dsp::Oversampling::off;
    std::vector<std::string> files;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto value = [&]
        { return i + 1 < argc ? std::string (argv[++i]) : std::string(); };

        if (arg == "--kernel")
        {
            const auto name = value();
            set = dsp::InstructionSet::scalar;
            bool found = name == dsp::getName (set);

            for (auto s : dsp::vectorInstructionSets)
                if (name == dsp::getName (s))
                    set = s, found = true;

            if (! found || ! dsp::isSupported (set))
                return fail ("that kernel is not in this build or not run by this CPU");
        }
        else if (arg == "--rate")
            rate = std::atof (value().c_str());
        else if (arg == "--block")
            blockSize = std::atoi (value().c_str());
        else if (arg == "--moving")
            isMoving = true;
        else if (arg == "--bypass")
            steady.bypass = true;
        else if (arg == "--oversampling")
            oversampling = dsp::oversamplingForIndex (std::atoi (value().c_str()));
        else if (arg == "--settings")
        {
            if (std::sscanf (value().c_str(), "%f,%f,%f", &steady.freqHz, &steady.amountPercent, &steady.mixPercent) != 3)
                return fail ("--settings wants FREQ,AMOUNT,MIX");
        }
        else
            files.push_back (arg);
    }

    if (files.size() != 2 || blockSize < 1)
        return fail ("usage: glimra-engine-run [--kernel K] [--rate HZ] [--block N] [--settings F,A,M | --moving] [--bypass] IN OUT");

    std::vector<float> interleaved;

    if (files[0].rfind ("noise:", 0) == 0)
    {
        std::mt19937 random (5);
        interleaved.resize (2 * (size_t) std::atol (files[0].c_str() + 6));

        for (auto& x : interleaved)
            x = (float) ((double) random() / 4294967296.0 - 0.5);
    }
    else if (auto* in = std::fopen (files[0].c_str(), "rb"))
    {
        float buffer[4096];

        for (size_t n; (n = std::fread (buffer, sizeof (float), 4096, in)) > 0;)
            interleaved.insert (interleaved.end(), buffer, buffer + n);

        std::fclose (in);
    }
    else
        return fail ("cannot read the input");

    const auto frames = (int) (interleaved.size() / 2);
    std::vector<float> channels[2] { std::vector<float> ((size_t) frames), std::vector<float> ((size_t) frames) };

    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            channels[ch][(size_t) i] = interleaved[2 * (size_t) i + (size_t) ch];

    dsp::Engine engine (set);
    const auto settingsFor = [&] (int block)
    {
        auto s = isMoving ? moving (block) : steady;
        s.oversampling = oversampling;
        return s;
    };

    engine.prepare (rate, settingsFor (0));

    {
        const dsp::ScopedFlushDenormals flush; // as every host of the engine runs it

        for (int start = 0, block = 0; start < frames; start += blockSize, ++block)
        {
            float* audio[] { channels[0].data() + start, channels[1].data() + start };
            engine.process (audio, 2, std::min (blockSize, frames - start), settingsFor (block));
        }
    }

    if (files[1] == "-")
        return 0;

    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            interleaved[2 * (size_t) i + (size_t) ch] = channels[ch][(size_t) i];

    auto* out = std::fopen (files[1].c_str(), "wb");

    if (out == nullptr || std::fwrite (interleaved.data(), sizeof (float), interleaved.size(), out) != interleaved.size())
        return fail ("cannot write the output");

    std::fclose (out);
    std::fprintf (stderr, "%d frames through the %s kernel\n", frames, dsp::getName (set));
    return 0;
}
