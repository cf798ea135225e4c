// The engine's Oversampling choices: the latency is exact and the dry signal
// and the added band stay aligned, every kernel plays the same, the host's
// block sizes change nothing, a change of choice while playing is smooth, and
// the aliases stay where the choices promise.

#include "dsp/Engine.h"
#include "dsp/FlushDenormals.h"
#include "model/FactoryPresets.h"
#include "support/Signals.h"
#include "support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testing_support;

namespace
{
    using O = dsp::Oversampling;
    // everyChoice sweeps the four choices in order and oversampled drops Off; nameOf relies on
    // this order.
    constexpr O everyChoice[] { O::off, O::x2, O::x4, O::x8 };
    constexpr O oversampled[] { O::x2, O::x4, O::x8 };

    const char* nameOf (O o)
    {
        static const char* names[] { "Off", "2x", "4x", "8x" };
        // Indexed by the enum's integer value, so it holds only for values 0 to 3, in the order
        // Off, 2x, 4x, 8x.
        return names[(int) o];
    }

    dsp::Settings settingsWith (O o, float mix = 35.0f, bool bypass = false)
    {
        // Starts from dsp::Settings' defaults and overrides only mix, bypass and the choice; freq
        // and amount keep their defaults.
        dsp::Settings s;
        s.mixPercent = mix;
        s.bypass = bypass;
        s.oversampling = o;
        return s;
    }

    /** Runs a signal through an engine in blocks of the given sizes (repeated),
        with settingsAt (first frame of the block).
    */
    Channels run (dsp::Engine& engine, Channels signal, const std::vector<int>& sizes,
                  const std::function<dsp::Settings (int)>& settingsAt)
    {
        // Held for the whole run, so every block is processed with denormals flushed.
        const dsp::ScopedFlushDenormals flush; // as every host of the engine runs it
        const auto numSamples = (int) signal[0].size();

        // The block index cycles through the sizes and the last block is cut to what is left:
        // sizes { 7, 300, 1 } over 6000 frames give 19 cycles of 308 frames, 5852 in all, then 7
        // and a final 141.
        for (int start = 0, block = 0; start < numSamples; ++block)
        {
            const auto n = std::min (sizes[(size_t) block % sizes.size()], numSamples - start);
            std::vector<float*> pointers;

            for (auto& channel : signal)
                pointers.push_back (channel.data() + start);

            // Settings are taken once for each block, at its first frame, so a change takes effect
            // only at the next block edge.
            engine.process (pointers.data(), (int) pointers.size(), n, settingsAt (start));
            start += n;
        }

        // The signal is taken by value and processed in place, so the caller's copy is left
        // unchanged.
        return signal;
    }

    Channels delayed (const Channels& signal, int frames)
    {
        auto result = signal;

        for (auto& channel : result)
        {
            // Prepends the zeros and then trims back to the original length: with a delay of 46
            // over 6000 frames, the first 46 are silent and the input's last 46 frames fall away.
            channel.insert (channel.begin(), (size_t) frames, 0.0f);
            channel.resize (signal[0].size());
        }

        return result;
    }

    std::vector<dsp::InstructionSet> everyKernel()
    {
        // Scalar always comes first, so the list is never empty; each vector set is added only if
        // the machine running the test supports it.
        std::vector<dsp::InstructionSet> sets { dsp::InstructionSet::scalar };

        for (const auto set : dsp::vectorInstructionSets)
            if (dsp::isSupported (set))
                sets.push_back (set);

        return sets;
    }
}

TEST (Oversampling, LatencyIsWholeFramesAndNoneWhenOff)
{
    EXPECT_EQ (dsp::latencyFrames (O::off), 0);
    // The exact frame counts each choice reports; Off adds none.
    EXPECT_EQ (dsp::latencyFrames (O::x2), 46);
    EXPECT_EQ (dsp::latencyFrames (O::x4), 52);
    EXPECT_EQ (dsp::latencyFrames (O::x8), 54);

    for (const auto o : everyChoice)
    {
        dsp::Engine engine;
        engine.prepare (48000.0, settingsWith (o));
        // The engine reports the same count as the free function once it is prepared with that
        // choice.
        EXPECT_EQ (engine.getLatencyFrames(), dsp::latencyFrames (o)) << nameOf (o);
    }
}

TEST (Oversampling, AtMixZeroAndBypassedTheOutputIsTheInputDelayedByTheLatencyExactly)
{
    struct Case
    {
        double rate;
        int channels;
        std::vector<int> blocks;
        bool bypass;
    };

    // Cases cover odd rates, mono, uneven and single-frame blocks, blocks longer than many hosts
    // use, and bypass, which must delay by the same latency so that switching it does not shift
    // the signal.
    const Case cases[] {
        { 48000.0, 2, { 512 }, false },
        { 44100.0, 1, { 7, 300, 1 }, false },
        { 96000.0, 2, { 4096 }, false },
        { 8000.0, 2, { 33 }, false },
        { 48000.0, 2, { 64 }, true },
    };

    for (const auto& c : cases)
        for (const auto o : everyChoice)
            for (const auto set : everyKernel())
            {
                const auto input = makeSignal (c.channels, 6000, c.rate);
                dsp::Engine engine (set);
                engine.prepare (c.rate, settingsWith (o, 0.0f, c.bypass));

                // EXPECT_EQ compares every sample exactly: at mix 0 or bypassed, no rounding is
                // allowed, only the delay.
                EXPECT_EQ (run (engine, input, c.blocks, [&] (int)
                                { return settingsWith (o, 0.0f, c.bypass); }),
                           delayed (input, dsp::latencyFrames (o)))
                    << nameOf (o) << " at " << c.rate << " Hz, " << dsp::getName (set) << (c.bypass ? ", bypassed" : "");
            }
}

TEST (Oversampling, TheAddedBandStaysAlignedWithTheDrySignal)
{
    // A click, gently driven: the band the saturator adds peaks on the frame
    // where the delayed click plays, at every choice and rate, as it does Off.
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto o : everyChoice)
        {
            // One small impulse at frame 1000 in 4000 frames of silence, small enough to drive the
            // saturator only gently.
            Channels click (1, std::vector<float> (4000, 0.0f));
            click[0][1000] = 0.01f;

            auto s = settingsWith (o, 100.0f);
            // Mix at 100 and amount at 0.
            s.amountPercent = 0.0f;
            s.freqHz = 2000.0f;
            dsp::Engine engine;
            engine.prepare (rate, s);
            const auto output = run (engine, click, { 256 }, [&] (int)
                                     { return s; });
            const auto dry = delayed (click, dsp::latencyFrames (o));

            size_t peak = 0;
            // The strict comparison keeps the earliest frame when two differences are equal.
            for (size_t i = 0; i < output[0].size(); ++i)
                if (std::abs (output[0][i] - dry[0][i]) > std::abs (output[0][peak] - dry[0][peak]))
                    peak = i;

            // Expected where the delayed click plays: 1000 frames plus the choice's latency, e.g.
            // frame 1046 at 2x.
            EXPECT_EQ ((int) peak, 1000 + dsp::latencyFrames (o)) << nameOf (o) << " at " << rate;
        }
}

TEST (Oversampling, EveryVectorKernelAgreesWithTheScalarKernel)
{
    const auto input = makeSignal (2, 12000, 48000.0);
    const auto moving = [] (int start)
    {
        // Mix changes at frame 6000, amount at 3000 and freq at 9000; with blocks of 512 each
        // change lands at the first block edge past it.
        auto s = settingsWith (O::off, start < 6000 ? 35.0f : 80.0f);
        s.amountPercent = start < 3000 ? 40.0f : 100.0f;
        s.freqHz = start < 9000 ? 3000.0f : 1500.0f;
        return s;
    };

    for (const auto o : oversampled)
    {
        const auto settingsAt = [&] (int start)
        { auto s = moving (start); s.oversampling = o; return s; };

        // The scalar run is the reference; the loop below also runs scalar against itself, and
        // every kernel must stay within kernelTolerance.
        dsp::Engine scalar (dsp::InstructionSet::scalar);
        scalar.prepare (48000.0, settingsAt (0));
        const auto expected = run (scalar, input, { 512 }, settingsAt);

        for (const auto set : everyKernel())
        {
            dsp::Engine engine (set);
            engine.prepare (48000.0, settingsAt (0));
            EXPECT_LE (largestDifference (run (engine, input, { 512 }, settingsAt), expected), kernelTolerance)
                << nameOf (o) << ", " << dsp::getName (set);
        }
    }
}

TEST (Oversampling, TheHostsBlockSizesChangeNothing)
{
    // Changes of settings and of the choice itself land off every block edge.
    const auto input = makeSignal (2, 20000, 48000.0);
    // Changes fall at frames 1501, 2501, 4001, 9001, 15001 and 17001, with bypass on from 15001
    // until 17001.
    const auto settingsAt = [] (int start)
    {
        auto s = settingsWith (start < 4001 ? O::x4 : start < 9001 ? O::x8
                                                                   : O::x2,
                               start < 2501 ? 35.0f : 60.0f);
        s.freqHz = start < 1501 ? 3000.0f : 5000.0f;
        s.bypass = start >= 15001 && start < 17001;
        return s;
    };

    for (const auto set : everyKernel())
    {
        dsp::Engine whole (set);
        whole.prepare (48000.0, settingsAt (0));

        // Blocks as long as the settings stay, the reference.
        const std::vector<int> exactSizes { 1501, 1000, 1500, 5000, 6000, 2000, 3000 };
        // The exact sizes add up to 1501, 2501, 4001, 9001, 15001, 17001 and 20001, so each
        // reference block starts on a change and the last is cut to 2999 to end at 20000 frames.
        const auto expected = run (whole, input, exactSizes, settingsAt);

        for (const auto& sizes : std::vector<std::vector<int>> { { 1 }, { 7 }, { 100 }, { 31, 257, 3 } })
        {
            // Split further, but with the same settings at the same frames.
            std::vector<int> split;
            // The size cycle restarts within each exact block, so every change still falls on a
            // block edge and each smaller block gets the same settings as the reference block it
            // came from.
            for (const auto length : exactSizes)
                for (int done = 0, k = 0; done < length; ++k)
                {
                    // For example, a length of 1501 in blocks of 100 gives fifteen blocks of 100
                    // and then one of 1.
                    const auto n = std::min (sizes[(size_t) k % sizes.size()], length - done);
                    split.push_back (n);
                    done += n;
                }

            dsp::Engine engine (set);
            engine.prepare (48000.0, settingsAt (0));
            // Compared sample for sample: splitting the blocks further must not change a single
            // output value.
            EXPECT_EQ (run (engine, input, split, settingsAt), expected) << dsp::getName (set) << ", blocks of " << sizes.front();
        }
    }
}

namespace
{
    /** The largest change of slope, |x[i+1] - 2 x[i] + x[i-1]|, over frames
        [from, to) of the first channel: what a click shows as.
    */
    float largestKink (const Channels& signal, int from, int to)
    {
        // Starting at max (1, from) keeps i - 1 in range, and i + 1 < to keeps the last frame read
        // below to, so to must not pass the signal's length.
        float largest = 0.0f;

        for (int i = std::max (1, from); i + 1 < to; ++i)
            largest = std::max (largest, std::abs (signal[0][(size_t) i + 1] - 2.0f * signal[0][(size_t) i] + signal[0][(size_t) i - 1]));

        return largest;
    }
}

TEST (Oversampling, ANewChoiceWhilePlayingIsNoRougherThanABypassSwitch)
{
    // "Aggressive" on a low tone and a partial in the band, the switch at 0.5 s.
    const auto rate = 48000.0;
    // At 48 kHz the switch falls at 0.5 s; with blocks of 512 the new settings take effect from
    // frame 24064, the first block edge past 24000.
    const auto switchAt = 24000, numSamples = 48000;
    Channels input (2, std::vector<float> ((size_t) numSamples));

    for (int i = 0; i < numSamples; ++i)
        for (auto& channel : input)
            channel[(size_t) i] = (float) (0.4 * std::sin (2.0 * M_PI * 110.0 * i / rate) + 0.1 * std::sin (2.0 * M_PI * 4000.0 * i / rate));

    // Entries 0, 1 and 2 of the preset's values are used as freq, amount and mix.
    const auto& aggressive = Presets::factoryValues[3].values;
    const auto play = [&] (O before, O after, bool bypassAfter)
    {
        const auto settingsAt = [&] (int start)
        {
            dsp::Settings s;
            s.freqHz = aggressive[0];
            s.amountPercent = aggressive[1];
            s.mixPercent = aggressive[2];
            s.oversampling = start < switchAt ? before : after;
            s.bypass = start >= switchAt && bypassAfter;
            return s;
        };

        dsp::Engine engine;
        engine.prepare (rate, settingsAt (0));
        return run (engine, input, { 512 }, settingsAt);
    };

    // The baseline roughness: Off throughout, bypassed from the switch, in the 4800 frames (0.1 s)
    // after it.
    const auto bypassSwitch = largestKink (play (O::off, O::off, true), switchAt, switchAt + 4800);

    for (const auto& [before, after] : { std::pair { O::off, O::x4 }, std::pair { O::x4, O::off }, std::pair { O::x2, O::x8 } })
    {
        const auto output = play (before, after, false);
        // Steady roughness is the larger of the 9600 frames (0.2 s) before the switch and the last
        // 9600 frames; the change may exceed both it and the bypass baseline by at most 2%.
        const auto steady = std::max (largestKink (output, switchAt - 9600, switchAt), largestKink (output, numSamples - 9600, numSamples));
        const auto change = largestKink (output, switchAt, switchAt + 4800);

        EXPECT_LE (change, std::max (bypassSwitch, steady) * 1.02f) << nameOf (before) << " to " << nameOf (after);

        // Settled, it plays what the new choice plays from the start.
        const auto fresh = play (after, after, false);
        // The last 2000 frames must match a run that used the new choice from the start, within
        // 1e-5.
        EXPECT_LE (largestDifference (slice (output, numSamples - 2000, 2000), slice (fresh, numSamples - 2000, 2000)), 1.0e-5f)
            << nameOf (before) << " to " << nameOf (after);
    }
}

namespace
{
    struct Tone
    {
        // Alias energy in decibels, relative to the dry tone's energy at its own frequency and
        // relative to the harmonics the saturator adds.
        double againstTone, againstHarmonics;
    };

    Tone measureAliases (double rate, O o, long toneHz, const std::array<float, 3>& preset)
    {
        // One second of frames, a quarter second skipped before measuring, and the latency added
        // on so that the measured second can be shifted back into alignment.
        const auto second = (long) rate, skip = second / 4, latency = (long) dsp::latencyFrames (o);
        const auto total = skip + second + latency;
        Channels audio (1, std::vector<float> ((size_t) total));

        for (long i = 0; i < total; ++i)
            audio[0][(size_t) i] = (float) (0.25 * std::sin (2.0 * M_PI * (double) ((i * toneHz) % second) / (double) second));

        dsp::Settings s;
        s.freqHz = preset[0];
        s.amountPercent = preset[1];
        s.mixPercent = preset[2];
        s.oversampling = o;
        dsp::Engine engine;
        engine.prepare (rate, s);
        const auto output = run (engine, audio, { 512 }, [&] (int)
                                 { return s; });

        std::vector<double> dry ((size_t) second), added ((size_t) second);

        for (long i = 0; i < second; ++i)
        {
            dry[(size_t) i] = audio[0][(size_t) (skip + i)];
            // The output is read latency frames later than the dry input, so the difference is
            // only the band the saturator adds.
            added[(size_t) i] = (double) output[0][(size_t) (skip + i + latency)] - dry[(size_t) i];
        }

        const auto split = tone::split (added, toneHz);
        // Both results divide the alias energy split from the added band: once by the dry tone's
        // energy at its frequency over the same second, once by the harmonics' energy.
        return { tone::decibels (split.aliases / tone::Bins (second).energy (dry, toneHz)), tone::decibels (split.aliases / split.harmonics) };
    }
}

TEST (Oversampling, AliasesStayWhereEachChoicePromises)
{
    // A sample of the grid benchmarks/OversamplingAliasing.cpp measures whole,
    // at -12 dBFS: the hardest cases of each promise.
    const auto& presence = Presets::factoryValues[1].values;
    const auto& aggressive = Presets::factoryValues[3].values;

    struct Case
    {
        double rate;
        O choice;
        long toneHz;
        const std::array<float, 3>* preset;
        double againstTone, againstHarmonics;
    };

    // Limits are in decibels; an againstHarmonics of 0.0 marks a case where only the limit against
    // the tone is checked.
    const Case cases[] {
        { 48000.0, O::x4, 5001, &aggressive, -60.0, -60.0 },
        { 48000.0, O::x4, 7001, &presence, -60.0, -60.0 },
        { 44100.0, O::x4, 7001, &aggressive, -60.0, -60.0 },
        { 44100.0, O::x4, 10001, &aggressive, -60.0, 0.0 },
        { 44100.0, O::x8, 15001, &aggressive, -90.0, 0.0 },
        { 48000.0, O::x8, 11001, &presence, -90.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto measured = measureAliases (c.rate, c.choice, c.toneHz, *c.preset);
        EXPECT_LE (measured.againstTone, c.againstTone) << nameOf (c.choice) << ", " << c.toneHz << " Hz at " << c.rate;

        // Only a negative limit is checked against the harmonics.
        if (c.againstHarmonics < 0.0)
            EXPECT_LE (measured.againstHarmonics, c.againstHarmonics) << nameOf (c.choice) << ", " << c.toneHz << " Hz at " << c.rate;
    }

    // And what Off leaves, for scale: the same tone's aliases far above.
    EXPECT_GT (measureAliases (48000.0, O::off, 5001, aggressive).againstTone, -30.0);
}
