/*
 * Compares the processor's output with `reference::Model`, run side by side on the same signal and
 * settings, across several rates, block sizes and channel counts. Other tests cover the bypass
 * fade, mix at zero, silence, peak metering, empty blocks and channels past the second. The
 * recovery tests feed NaN, infinity, huge and near-maximum samples, high corners at low rates,
 * oversized blocks, unprepared processing, repeated re-preparation and automation from another
 * thread. They require finite, bounded output and, where stated, bit-exact equality. Blocks go
 * through `processSection` on sections of a `Channels` signal, and results are compared with
 * `largestDifference` against `kernelTolerance`, or with exact equality.
 */
#include "support/ProcessorFixture.h"

using namespace testing_support;

namespace
{
    // Settings changed between blocks: a change of every parameter, a return
    // to an earlier amount mid-ramp, and the extremes of the ranges.
    reference::Settings settingsForBlock (int block)
    {
        // Cases 1 and 2 are identical, so one change holds while its ramp runs on; cases 3 and 4
        // reach the ends of the ranges (freq 1500 and 12000, amount 0 and 100, mix 100).
        switch (block % 6)
        {
            case 0: return { 3000.0f, 40.0f, 35.0f, false };
            case 1: return { 8000.0f, 80.0f, 50.0f, false };
            case 2: return { 8000.0f, 80.0f, 50.0f, false };
            case 3: return { 1500.0f, 0.0f, 100.0f, false };
            case 4: return { 12000.0f, 100.0f, 20.0f, false };
            default: return { 4125.0f, 35.0f, 35.0f, false };
        }
    }

    struct Case
    {
        double rate;
        int blockSize;
        int channels;
    };

    // An empty fixture: only the parameter chooses rate, block size and channel count.
    class AgainstReference : public testing::TestWithParam<Case>
    {
    };
}

TEST_P (AgainstReference, MatchesThePlainModel)
{
    const auto [rate, blockSize, channels] = GetParam();
    // For blocks of 512 this gives 11 full blocks and a last one of 368 samples, so a short final
    // block is always covered.
    const auto numSamples = 6000;
    // Change settings every few hundred samples whatever the block size.
    const auto blocksPerChange = std::max (1, 700 / blockSize);

    // Processor and model are prepared at the same rate and later fed the same sections.
    auto processor = makePrepared (channels, rate, blockSize);
    reference::Model model;
    model.prepare (rate);

    auto signal = makeSignal (channels, numSamples, rate);
    auto expected = signal;

    // The settings index changes every blocksPerChange blocks: 700/64 gives 10 blocks (640
    // samples), 700/512 gives 1, and a block size of 1 gives 700.
    for (int start = 0, block = 0; start < numSamples; start += blockSize, ++block)
    {
        const auto num = std::min (blockSize, numSamples - start);
        // The result of `applySettings` goes to the model, so both sides work from the same
        // values.
        const auto settings = applySettings (*processor, settingsForBlock (block / blocksPerChange));

        processSection (*processor, signal, start, num);

        // The model works on a copy of the section; pasting it back makes `expected` the model's
        // output for the whole signal.
        auto part = slice (expected, start, num);
        model.process (part, settings);
        paste (expected, part, start);
    }

    EXPECT_LE (largestDifference (signal, expected), kernelTolerance);
}

INSTANTIATE_TEST_SUITE_P (RatesBlocksAndChannels, AgainstReference,
                          testing::Values (Case { 44100.0, 1, 2 }, Case { 44100.0, 64, 2 }, Case { 44100.0, 512, 2 },
                                           Case { 48000.0, 1, 1 }, Case { 48000.0, 64, 1 }, Case { 48000.0, 512, 2 },
                                           Case { 48000.0, 512, 1 }, Case { 96000.0, 480, 2 }),
                          [] (const auto& test)
                          {
                              // Produces names such as 44100Hz_64_stereo.
                              return std::to_string ((int) test.param.rate) + "Hz_" + std::to_string (test.param.blockSize)
                                     + "_" + (test.param.channels == 1 ? "mono" : "stereo");
                          });

TEST (SignalPath, BypassFadesTheBandOutThenPassesAudioAndFreezesTheEngine)
{
    // 20 ms at 48 kHz is 960 samples: the fade ends within the fourth block.
    constexpr int block = 256, fadeBlocks = 4, bypassedBlocks = 6;
    auto processor = makePrepared (2, 48000.0, block);
    reference::Model model;
    model.prepare (48000.0);

    auto signal = makeSignal (2, block * 10, 48000.0);
    auto expected = signal;

    for (int b = 0; b < 10; ++b)
    {
        // Blocks 1 to 6 are bypassed: 1 to 4 carry the 960-sample fade, 5 and 6 must pass audio
        // untouched, and 7 to 9 process again.
        const auto bypassed = b >= 1 && b < 1 + bypassedBlocks;
        // Amount jumps from 10 to 90 just as bypass starts, so the fade begins while a parameter
        // ramp is under way.
        const auto settings = applySettings (*processor, { 5000.0f, b == 0 ? 10.0f : 90.0f, 60.0f, bypassed });

        const auto before = slice (signal, b * block, block);
        processSection (*processor, signal, b * block, block);

        auto part = slice (expected, b * block, block);
        model.process (part, settings);
        paste (expected, part, b * block);

        if (bypassed && b >= 1 + fadeBlocks)
        {
            EXPECT_EQ (slice (signal, b * block, block), before) << "block " << b;
            // Untouched blocks publish equal input and output peaks.
            EXPECT_EQ (processor->levels.output.load(), processor->levels.input.load());
        }
        else
        {
            // Every other block, including the fading blocks and those after bypass ends, must
            // differ from its input.
            EXPECT_NE (slice (signal, b * block, block), before) << "block " << b;
        }
    }

    EXPECT_LE (largestDifference (signal, expected), kernelTolerance)
        << "the fade, and the return from the frozen state";
}

TEST (SignalPath, MixAtZeroLeavesEverySampleUnchanged)
{
    // Mix 0 with amount 100: even at full drive the output must equal the input bit for bit.
    auto processor = makePrepared (2, 44100.0, 128, { 2000.0f, 100.0f, 0.0f, false });

    auto signal = makeSignal (2, 1024, 44100.0);
    const auto input = signal;

    for (int start = 0; start < 1024; start += 128)
        processSection (*processor, signal, start, 128);

    EXPECT_EQ (signal, input);
}

TEST (SignalPath, SilenceGivesExactlyZeroFromTheFirstSample)
{
    for (const auto amount : { 0.0f, 40.0f, 100.0f })
    {
        auto processor = makePrepared (2, 48000.0, 64);
        applySettings (*processor, { 3000.0f, amount, 100.0f, false });

        Channels silence (2, std::vector<float> (64, 0.0f));
        processSection (*processor, silence, 0, 64);

        // Exactly zero from the first sample, for each drive amount, so the drive adds no offset
        // of its own.
        EXPECT_EQ (peak (silence), 0.0f) << "amount " << amount;

        // And again after the host re-activates the plug-in.
        processor->releaseResources();
        processor->prepareToPlay (48000.0, 64);
        processSection (*processor, silence, 0, 64);
        EXPECT_EQ (peak (silence), 0.0f) << "amount " << amount << " after re-preparing";
    }
}

TEST (SignalPath, PublishesInputAndOutputPeaks)
{
    auto processor = makePrepared (2, 48000.0, 64);
    applySettings (*processor, { 1500.0f, 100.0f, 100.0f, false });

    Channels block (2, std::vector<float> (64, 0.0f));
    // A single non-zero sample on channel 1 makes the input peak its magnitude, 0.75, across both
    // channels.
    block[1][10] = -0.75f;
    processSection (*processor, block, 0, 64);

    EXPECT_EQ (processor->levels.input.load(), 0.75f);
    EXPECT_EQ (processor->levels.output.load(), peak (block));
    // Output above 0.75 shows the added band raised the peak.
    EXPECT_GT (processor->levels.output.load(), 0.75f);

    Channels empty (2);
    // A zero-length block sets both meters to 0 rather than keeping the last peaks.
    processSection (*processor, empty, 0, 0);
    EXPECT_EQ (processor->levels.input.load(), 0.0f);
    EXPECT_EQ (processor->levels.output.load(), 0.0f);
}

TEST (SignalPath, EmptyBlocksUpdateSettingsButTakeNoDriveSteps)
{
    auto processor = makePrepared (2, 48000.0, 128);
    reference::Model model;
    model.prepare (48000.0);

    auto signal = makeSignal (2, 128 * 4, 48000.0);
    auto expected = signal;
    Channels empty (2);

    for (int block = 0; block < 4; ++block)
    {
        // An empty block carries the new settings; the next block plays them.
        const auto settings = applySettings (*processor, { 2500.0f + 1000.0f * (float) block, 20.0f * (float) block, 50.0f, false });
        processSection (*processor, empty, 0, 0);
        // The model also gets the empty section, so both take the new settings without advancing;
        // the following block then plays them.
        model.process (empty, settings);

        processSection (*processor, signal, block * 128, 128);
        auto part = slice (expected, block * 128, 128);
        model.process (part, settings);
        paste (expected, part, block * 128);
    }

    EXPECT_LE (largestDifference (signal, expected), kernelTolerance);
}

TEST (SignalPath, ChannelsBeyondTheSecondAreLeftAlone)
{
    auto processor = makePrepared (2, 48000.0, 64);
    auto signal = makeSignal (4, 64, 48000.0);
    const auto input = signal;

    processSection (*processor, signal, 0, 64);

    // Channel 0 is processed, while channels 2 and 3 must stay bit for bit unchanged, since the
    // processor was prepared for two.
    EXPECT_NE (signal[0], input[0]);
    EXPECT_EQ (signal[2], input[2]);
    EXPECT_EQ (signal[3], input[3]);
}

//==============================================================================
// Faults a host or a mix bus can provoke.

TEST (SignalPathRecovery, ANonFiniteSampleCostsOnlyItsOwnBlock)
{
    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        auto processor = makePrepared (2, 48000.0, 64);
        auto signal = makeSignal (2, 64 * 4, 48000.0);
        // Sample 70 lies in the second block (samples 64 to 127).
        signal[0][70] = bad;

        for (int start = 0; start < 64 * 4; start += 64)
            processSection (*processor, signal, start, 64);

        // Samples 128 to 255 are the third and fourth blocks, after the bad one; the first block,
        // before it, must also be finite.
        EXPECT_TRUE (allFinite (slice (signal, 128, 128))) << "blocks after the bad one, " << bad;
        EXPECT_TRUE (allFinite (slice (signal, 0, 64)));
        EXPECT_LT (peak (slice (signal, 128, 128)), 4.0f);
    }
}

TEST (SignalPathRecovery, HugeSamplesGiveFiniteOutput)
{
    auto processor = makePrepared (2, 48000.0, 64);
    applySettings (*processor, { 1500.0f, 100.0f, 100.0f, false });

    for (const auto level : { 40.0f, 1.0e4f, 1.0e30f })
    {
        auto signal = makeSignal (2, 64 * 20, 48000.0, 3, level);

        for (int start = 0; start < 64 * 20; start += 64)
            processSection (*processor, signal, start, 64);

        EXPECT_TRUE (allFinite (signal)) << "input level " << level;
    }
}

TEST (SignalPathRecovery, SamplesNearTheLargestFloatCostOnlyTheirOwnBlock)
{
    // A run of samples at the top of the float range leaves the high-pass a
    // finite state whose next outputs overflow; at high rates it takes many
    // blocks to die away.
    for (const auto rate : { 48000.0, 96000.0, 384000.0 })
    {
        auto hit = makePrepared (2, rate, 256);
        auto fresh = makePrepared (2, rate, 256);
        auto signal = makeSignal (2, 256 * 4, rate, 5);
        // Bursts of 24 samples start at sample 296 (40 into the second block): positive on the
        // left channel, negative on the right.
        std::fill_n (signal[0].begin() + 256 + 40, 24, std::numeric_limits<float>::max());
        std::fill_n (signal[1].begin() + 256 + 40, 24, -std::numeric_limits<float>::max());
        // Copied before processing: the untouched third and fourth blocks, which a fresh processor
        // plays from rest.
        auto after = slice (signal, 512, 512);

        for (int start = 0; start < 256 * 4; start += 256)
            processSection (*hit, signal, start, 256);

        for (int start = 0; start < 512; start += 256)
            processSection (*fresh, after, start, 256);

        EXPECT_TRUE (allFinite (slice (signal, 0, 256))) << rate;
        // A zero difference means the hit processor gives exactly what the fresh one gives on
        // those blocks, so no trace of the burst remains.
        EXPECT_EQ (largestDifference (slice (signal, 512, 512), after), 0.0f) << "the blocks after it play as from rest, " << rate;
    }
}

TEST (SignalPathRecovery, HighCornersStayStableAtLowSampleRates)
{
    // A 12 kHz corner is at or above half of each of these rates (4000, 8000 and 11025 Hz).
    for (const auto rate : { 8000.0, 16000.0, 22050.0 })
    {
        auto processor = makePrepared (2, rate, 256);
        applySettings (*processor, { 12000.0f, 100.0f, 100.0f, false });

        auto signal = makeSignal (2, (int) rate * 2, rate, 11);

        // Only whole 256-sample blocks are processed: at 22050 Hz, 44100 samples leave the last 68
        // as they were.
        for (int start = 0; start + 256 <= (int) signal[0].size(); start += 256)
            processSection (*processor, signal, start, 256);

        EXPECT_TRUE (allFinite (signal)) << rate;
        EXPECT_LT (peak (signal), 3.0f) << rate;
    }
}

TEST (SignalPathRecovery, ABlockLongerThanPreparedEqualsProcessingItWhole)
{
    for (const auto channels : { 1, 2 })
    {
        // Prepared for 100 samples, fed 1000 in one block, mid-ramp.
        auto small = makePrepared (channels, 48000.0, 100);
        // One processor prepared for 100 samples, the other for 1000, both fed the same
        // 1000-sample block.
        auto large = makePrepared (channels, 48000.0, 1000);

        auto a = makeSignal (channels, 1000, 48000.0);
        auto b = a;

        for (auto* p : { small.get(), large.get() })
            applySettings (*p, { 3500.0f, 85.0f, 70.0f, false });

        processSection (*small, a, 0, 1000);
        processSection (*large, b, 0, 1000);

        // Exact equality: a block longer than prepared, processed in pieces, must give the same
        // samples and output peak as a single pass.
        EXPECT_EQ (a, b) << channels << " channels";
        EXPECT_EQ (small->levels.output.load(), large->levels.output.load());
    }
}

TEST (SignalPathRecovery, ABlockBeforePrepareToPlayPassesUntouched)
{
    GlimraProcessor processor;
    auto signal = makeSignal (2, 512, 48000.0);
    const auto input = signal;

    processSection (processor, signal, 0, 512);

    EXPECT_EQ (signal, input);
    // Without preparation both meters still report the input's peak, since the audio passes
    // unchanged.
    EXPECT_EQ (processor.levels.input.load(), peak (input));
    EXPECT_EQ (processor.levels.output.load(), peak (input));
}

TEST (SignalPathRecovery, SurvivesWhatHostsAndValidatorsDo)
{
    auto processor = makePrepared (2, 44100.0, 512);

    for (int round = 0; round < 20; ++round)
    {
        // Rates cycle through 96000, 44100 and 22050 Hz, so every re-preparation changes the rate.
        const auto rate = round % 3 == 0 ? 96000.0 : round % 3 == 1 ? 44100.0
                                                                    : 22050.0;
        // Block sizes run from 1 to 1024: round 0 gives 1, round 1 gives 98.
        const auto blockSize = 1 + (round * 97) % 1024;

        processor->releaseResources();
        processor->prepareToPlay (rate, blockSize);

        auto signal = makeSignal (2, blockSize * 3, rate, (unsigned) round);
        // Each round runs an empty block, a prepared-size block, then one twice the prepared size.
        processSection (*processor, signal, 0, 0);
        processSection (*processor, signal, 0, blockSize);
        processSection (*processor, signal, blockSize, blockSize * 2); // longer than prepared

        ASSERT_TRUE (allFinite (signal)) << "round " << round;
    }
}

TEST (SignalPathRecovery, ParameterChangesFromAnotherThreadWhileAudioRuns)
{
    auto processor = makePrepared (2, 48000.0, 64);
    std::atomic<bool> done { false };

    // Every parameter is set to values from 0 to 1 in steps of 0.01 as fast as the loop runs,
    // while the audio thread processes 2000 blocks.
    std::thread automation ([&]
                            {
        for (int i = 0; ! done.load(); ++i)
            for (auto* parameter : processor->getParameters())
                parameter->setValueNotifyingHost ((float) ((i * 37) % 101) / 100.0f); });

    auto signal = makeSignal (2, 64 * 2000, 48000.0);

    for (int start = 0; start < 64 * 2000; start += 64)
        processSection (*processor, signal, start, 64);

    // Stopping and joining before the checks ensures the thread no longer touches the processor.
    done = true;
    automation.join();

    EXPECT_TRUE (allFinite (signal));
    // Output must stay finite and below 4 however the settings jump mid-run.
    EXPECT_LT (peak (signal), 4.0f);
}
