// The host-free engine: its scalar kernel against the plain model, and every
// vector kernel this CPU runs against the scalar one.

#include "dsp/Engine.h"
#include "dsp/FlushDenormals.h"
#include "dsp/MeteredBlock.h"
#include "support/ReferenceModel.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    // Both Settings types list freq, amount, mix and bypass in the same order.
    dsp::Settings toEngine (const reference::Settings& s)
    {
        return { s.freq, s.amount, s.mix, s.bypass };
    }

    /** Runs a signal through an engine in blocks, with settingsFor (block). */
    template <typename SettingsFor>
    Channels run (dsp::Engine& engine, Channels signal, int blockSize, SettingsFor&& settingsFor)
    {
        const dsp::ScopedFlushDenormals flush; // as the processor runs the engine
        // Every channel is taken to be as long as channel 0.
        const auto numSamples = (int) signal[0].size();

        // The last block takes what is left, e.g. 12000 frames in blocks of 512 are 23 full blocks
        // and one of 224; block counts from 0 for settingsFor.
        for (int start = 0, block = 0; start < numSamples; start += blockSize, ++block)
        {
            // One pointer per channel, offset by start; the engine works in place on the copied
            // signal, which is returned.
            std::vector<float*> pointers;

            for (auto& channel : signal)
                pointers.push_back (channel.data() + start);

            engine.process (pointers.data(), (int) pointers.size(), std::min (blockSize, numSamples - start),
                            toEngine (settingsFor (block)));
        }

        return signal;
    }

    reference::Settings moving (int block)
    {
        // Five settings in turn; only case 3 bypasses.
        switch (block % 5)
        {
            case 0: return { 3000.0f, 40.0f, 35.0f, false };
            case 1: return { 9000.0f, 85.0f, 60.0f, false };
            case 2: return { 1500.0f, 0.0f, 100.0f, false };
            case 3: return { 12000.0f, 100.0f, 20.0f, true };
            default: return { 4125.0f, 35.0f, 35.0f, false };
        }
    }

    std::vector<dsp::InstructionSet> supportedVectorKernels()
    {
        std::vector<dsp::InstructionSet> sets;

        // Keeps only the sets this CPU runs; tests that want the scalar kernel add it themselves.
        for (const auto set : dsp::vectorInstructionSets)
            if (dsp::isSupported (set))
                sets.push_back (set);

        return sets;
    }

    /** The material a mix bus sends: music-like, noise, a sweep, silence,
        full scale and the subnormal range.
    */
    std::vector<std::pair<const char*, Channels>> materials (int numSamples)
    {
        // The fixed seed makes the material repeatable; noise, full scale and subnormal draw from
        // this one generator in that order.
        std::mt19937 random (9);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        const auto make = [&] (auto&& sample)
        {
            Channels c (2, std::vector<float> ((size_t) numSamples));

            for (size_t ch = 0; ch < 2; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    c[ch][(size_t) i] = sample (i);

            return c;
        };

        // The sweep's frequency is 20 + 8000 t Hz, rising from 20 Hz to 8020 Hz over one second at
        // 48 kHz; the subnormal samples sit below the smallest normal float, about 1.18e-38.
        return {
            { "music", makeSignal (2, numSamples, 48000.0) },
            { "noise", make ([&] (int)
                             { return 0.5f * uniform (random); }) },
            { "sweep", make ([&] (int i)
                             { const auto t = i / 48000.0; return (float) (0.8 * std::sin (2.0 * M_PI * (20.0 * t + 4000.0 * t * t))); }) },
            { "silence", make ([] (int)
                               { return 0.0f; }) },
            { "full scale", make ([&] (int)
                                  { return uniform (random) < 0.0f ? -1.0f : 1.0f; }) },
            { "subnormal", make ([&] (int)
                                 { return 1.0e-39f * uniform (random); }) },
        };
    }
}

TEST (Engine, ScalarKernelIsThePlainModelSampleForSample)
{
    struct Case
    {
        double rate;
        int blockSize;
        int channels;
    };

    for (const auto [rate, blockSize, channels] : { Case { 44100.0, 1, 2 }, Case { 44100.0, 64, 2 }, Case { 48000.0, 512, 1 },
                                                    Case { 48000.0, 4096, 2 }, Case { 96000.0, 480, 2 }, Case { 8000.0, 100, 2 } })
    {
        const auto numSamples = 12000;
        // Settings change about every 700 frames: every 10 blocks of 64 (640 frames), every block
        // of 4096, every 700 single frames.
        const auto blocksPerChange = std::max (1, 700 / blockSize);
        const auto settingsFor = [&] (int block)
        { return moving (block / blocksPerChange); };

        dsp::Engine engine (dsp::InstructionSet::scalar);
        engine.prepare (rate, toEngine (settingsFor (0)));
        reference::Model model;
        model.prepare (rate, settingsFor (0));

        const auto input = makeSignal (channels, numSamples, rate);
        const auto output = run (engine, input, blockSize, settingsFor);

        auto expected = input;

        // The model gets the same slices and settings as the engine, and the expected signal is
        // built up in place.
        for (int start = 0, block = 0; start < numSamples; start += blockSize, ++block)
        {
            auto part = slice (expected, start, std::min (blockSize, numSamples - start));
            model.process (part, settingsFor (block));
            paste (expected, part, start);
        }

        // Float vectors compared with EXPECT_EQ: the match must be bit-exact.
        EXPECT_EQ (output, expected) << rate << " Hz, blocks of " << blockSize << ", " << channels << " channels";
    }
}

TEST (Engine, EveryVectorKernelAgreesWithTheScalarKernel)
{
    const auto sets = supportedVectorKernels();

    if (sets.empty())
        GTEST_SKIP() << "no vector kernel for this CPU";

    for (const auto& [name, input] : materials (48000))
    {
        for (const auto changing : { false, true })
        {
            // Steady means 2500 Hz with AMOUNT and MIX at 100; moving changes every 3 blocks of
            // 512, 1536 frames.
            const auto settingsFor = [&] (int block)
            { return changing ? moving (block / 3) : reference::Settings { 2500.0f, 100.0f, 100.0f, false }; };

            dsp::Engine scalar (dsp::InstructionSet::scalar);
            scalar.prepare (48000.0, toEngine (settingsFor (0)));
            const auto expected = run (scalar, input, 512, settingsFor);

            for (const auto set : sets)
            {
                dsp::Engine engine (set);
                ASSERT_EQ (engine.getInstructionSet(), set);
                engine.prepare (48000.0, toEngine (settingsFor (0)));

                // Vector kernels need only come within kernelTolerance of the scalar result, not
                // match it exactly.
                EXPECT_LE (largestDifference (run (engine, input, 512, settingsFor), expected), kernelTolerance)
                    << dsp::getName (set) << ", " << name << (changing ? ", settings moving" : ", settings steady");
            }
        }
    }
}

TEST (Engine, SilenceGivesExactlyZeroFromTheFirstSampleOnEveryKernel)
{
    auto sets = supportedVectorKernels();
    sets.push_back (dsp::InstructionSet::scalar);

    for (const auto set : sets)
        for (const auto amount : { 0.0f, 40.0f, 100.0f })
        {
            dsp::Engine engine (set);
            engine.prepare (48000.0, { 3000.0f, amount, 100.0f, false });
            // Eight blocks of 256: FREQ rises 1000 Hz a block from 1500 to 8500 and MIX falls 1 a
            // block, yet the output must equal the silence exactly.
            const Channels silence (2, std::vector<float> (2048, 0.0f));

            // Settings that move as well as steady ones.
            EXPECT_EQ (run (engine, silence, 256, [&] (int block)
                            { return reference::Settings { 1500.0f + 1000.0f * (float) block, amount, 100.0f - (float) block, false }; }),
                       silence)
                << dsp::getName (set) << ", amount " << amount;
        }
}

TEST (Engine, BeforePrepareTheAudioPassesUntouched)
{
    dsp::Engine engine;
    const auto input = makeSignal (2, 512, 48000.0);

    EXPECT_FALSE (engine.isPrepared());
    // An engine never prepared returns the input bit for bit.
    EXPECT_EQ (run (engine, input, 512, [] (int)
                    { return reference::Settings {}; }),
               input);
}

TEST (Engine, RunsAtEveryRateInItsRangeAndLeavesAudioUntouchedAtAnyOther)
{
    const auto input = makeSignal (2, 512, 48000.0);
    const auto settings = [] (int)
    { return reference::Settings { 12000.0f, 100.0f, 100.0f, false }; };

    // The ends of the supported range are included.
    for (const auto rate : { dsp::lowestSampleRate, 8000.0, 44100.0, 768000.0, dsp::highestSampleRate })
    {
        dsp::Engine engine;
        engine.prepare (rate, {});
        const auto output = run (engine, input, 512, settings);

        EXPECT_TRUE (engine.isPrepared()) << rate;
        EXPECT_TRUE (allFinite (output)) << rate;
        // With AMOUNT and MIX at 100 a working engine must change the signal.
        EXPECT_NE (output, input) << rate;
    }

    for (const auto rate : { 0.0, -48000.0, std::numeric_limits<double>::denorm_min(), 999.0, 1536001.0, 1.0e12,
                             std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        dsp::Engine engine;
        engine.prepare (48000.0, {});
        // Preparing at 48 kHz first shows that a rejected rate leaves the engine unprepared rather
        // than keeping the earlier state; audio then passes untouched.
        engine.prepare (rate, {});

        EXPECT_FALSE (engine.isPrepared()) << rate;
        EXPECT_EQ (run (engine, input, 512, settings), input) << rate;
    }
}

TEST (Engine, AnUnsupportedKernelFallsBackToScalar)
{
    for (const auto set : dsp::vectorInstructionSets)
        EXPECT_EQ (dsp::Engine (set).getInstructionSet(), dsp::isSupported (set) ? set : dsp::InstructionSet::scalar);

    EXPECT_TRUE (dsp::isSupported (dsp::getBestInstructionSet()));
}

namespace
{
    /** Runs a signal through an engine the way a host that splits its blocks
        does: settings change every changeEvery frames, and the stream is cut
        at those frames and after every blockSizes[k] frames between them.
    */
    Channels runSplit (dsp::Engine& engine, Channels signal, int changeEvery, const std::vector<int>& blockSizes)
    {
        const dsp::ScopedFlushDenormals flush; // as the processor runs the engine
        const auto numSamples = (int) signal[0].size();
        // Indexes blockSizes cyclically, so the sizes repeat.
        size_t nextSize = 0;

        for (int start = 0; start < numSamples;)
        {
            const auto change = start / changeEvery;
            // Frames left before the next change, e.g. start 990 with blocks of 31 gives n =
            // min(31, 7, ...) = 7, so the next block starts at 997 under change 1.
            const auto untilChange = (change + 1) * changeEvery - start;
            const auto n = std::min ({ blockSizes[nextSize++ % blockSizes.size()], untilChange, numSamples - start });
            // Two channels are assumed.
            float* pointers[] { signal[0].data() + start, signal[1].data() + start };

            // The settings depend only on the change index, so every block between two change
            // frames gets the same settings.
            engine.process (pointers, 2, n, toEngine (moving (change)));
            start += n;
        }

        return signal;
    }
}

TEST (Engine, TheSameSettingsAtTheSameFramesSoundTheSameHoweverTheHostSplitsTheBlocks)
{
    // Every change of the moving settings (a FREQ glide, drive, mix, bypass
    // fading out and back) lands at frames 0, 997, 1994, ...: never on the
    // glide's 32-frame grid or a chunk boundary of one long block.
    const auto changeEvery = 997, numSamples = 12000;
    const auto input = makeSignal (2, numSamples, 48000.0);

    auto sets = supportedVectorKernels();
    sets.push_back (dsp::InstructionSet::scalar);

    std::mt19937 random (3);
    std::vector<int> randomSizes;

    // 64 sizes from 1 to 300, seeded so they repeat, and cycled by runSplit.
    for (int i = 0; i < 64; ++i)
        randomSizes.push_back (std::uniform_int_distribution<int> (1, 300) (random));

    for (const auto set : sets)
    {
        dsp::Engine whole (set);
        whole.prepare (48000.0, toEngine (moving (0)));
        // A single size of the whole length cuts the stream only at the change frames.
        const auto expected = runSplit (whole, input, changeEvery, { numSamples });

        for (const auto& sizes : std::vector<std::vector<int>> { { 1 }, { 7 }, { 31 }, { 33 }, { 127 }, { 257 }, { 509 }, randomSizes })
        {
            dsp::Engine split (set);
            split.prepare (48000.0, toEngine (moving (0)));

            // However the blocks are cut, the output must match the whole run bit for bit.
            EXPECT_EQ (runSplit (split, input, changeEvery, sizes), expected)
                << dsp::getName (set) << ", blocks of " << sizes.front() << (sizes.size() > 1 ? " and others" : "");
        }
    }
}

TEST (Engine, ABlocksPeakIsItsLargestMagnitudeWhereverItFallsPassingOverNaN)
{
    // Lengths around the four samples the peaks are taken at a time, the
    // largest in every place of either channel, and a NaN beside it.
    for (const auto numFrames : { 1, 3, 4, 5, 8, 11, 64 })
        for (int channel = 0; channel < 2; ++channel)
            for (int at = 0; at < numFrames; ++at)
            {
                // The background is 0.25 and -0.25; the loud sample alternates sign, so the peak
                // must be taken by magnitude.
                std::vector<float> left (numFrames, 0.25f), right (numFrames, -0.25f);
                auto& loud = channel == 0 ? left : right;
                // The NaN goes into the other channel at the mirrored frame, numFrames - 1 - at,
                // so it lands both beside and away from the loud sample.
                loud[(size_t) at] = at % 2 == 0 ? -0.875f : 0.875f;
                (channel == 0 ? right : left)[(size_t) (numFrames - 1 - at)] = std::nanf ("");
                const float* audio[] { left.data(), right.data() };

                // Exactly 0.875: the NaN is passed over rather than returned.
                EXPECT_EQ (dsp::peakOf (audio, 2, numFrames), 0.875f) << numFrames << " frames, channel " << channel << ", at " << at;
            }

    const std::vector<float> infinite { 0.5f, -INFINITY, 0.5f, 0.5f, 0.5f };
    const float* audio[] { infinite.data() };
    // -INFINITY's magnitude gives +INFINITY.
    EXPECT_EQ (dsp::peakOf (audio, 1, 5), INFINITY);
    // Zero frames give a peak of 0.
    EXPECT_EQ (dsp::peakOf (audio, 1, 0), 0.0f);
}
