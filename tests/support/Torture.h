#pragma once

// Whatever a host may do to the plug-in, in one seeded run: every sample rate
// from 8 to 384 kHz, blocks from 1 to 8192 samples and of random sizes, empty
// blocks, mono and stereo switched between activations, prepare with and
// without release, every parameter automated at every block (several times
// a block), programs changed and states restored between blocks, and input
// from silence to full-scale noise, DC, sweeps, the subnormal range, 1e6 and
// bursts of NaN and infinity. Every block is checked. Shared by the tests of
// the processor and of the built bundle; no JUCE beyond the processor API.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace torture
{

    /** The most the plug-in can add to a finite input sample. The saturator's
        output a - tanh (bias) lies within 1 + tanh (0.3); the make-up gain
        1 / tanh (d) is at most 1 / tanh (1); the first-order DC blocker at most
        doubles a bounded signal (the absolute sum of its impulse response is 2);
        MIX is at most 1. A little is added for float rounding.
    */
    inline double addedBound()
    {
        return 2.0 * (1.0 + std::tanh ((double) 0.3f)) / std::tanh (1.0) + 1.0e-3;
    }

    struct Options
    {
        unsigned seed = 20261213;
        int blocksPerActivation = 300;
        double secondsPerActivation = 1.0; ///< whichever ends first
        int rounds = 7; ///< passes over every rate, each with other block sizes
    };

    enum class Input
    {
        silence,
        noise,
        dc,
        sweep,
        subnormal,
        huge,
        nonFinite
    };

    /** Passes over every rate: 7 (every block size at every rate), or
        GLIMRA_TORTURE_ROUNDS for a longer run with the same seed.
    */
    inline int roundsFromEnvironment()
    {
        const auto* text = std::getenv ("GLIMRA_TORTURE_ROUNDS");
        return text != nullptr ? std::max (1, std::atoi (text)) : 7;
    }

    /** Runs the torture on a processor loaded and prepared by the caller.
        checkBlock runs after every block, for checks only one side can make.
    */
    inline void run (juce::AudioProcessor& plugin, const Options& options,
                     const std::function<void (const juce::AudioBuffer<float>&)>& checkBlock = {})
    {
        std::mt19937 random (options.seed);
        const auto uniform = [&] (double low, double high)
        { return std::uniform_real_distribution<double> (low, high) (random); };
        const auto pick = [&] (int n)
        { return (int) std::uniform_int_distribution<int> (0, n - 1) (random); };

        const double rates[] { 8000, 11025, 22050, 44100, 48000, 88200, 96000, 176400, 192000, 384000 };
        const int sizes[] { 1, 7, 32, 500, 4096, 8192, -1 }; // -1: random sizes, new every block

        auto& parameters = plugin.getParameters();
        juce::AudioProcessorParameter* bypass = nullptr;

        for (auto* p : parameters)
            if (p->getName (64) == "Bypass")
                bypass = p;

        ASSERT_NE (bypass, nullptr);

        juce::MemoryBlock savedState;
        plugin.getStateInformation (savedState);

        for (int round = 0; round < options.rounds; ++round)
        {
            for (size_t r = 0; r < std::size (rates); ++r)
            {
                const auto rate = rates[r];
                const auto sizeChoice = sizes[(r + (size_t) round) % std::size (sizes)];
                const auto prepared = sizeChoice > 0 ? sizeChoice : 1 + pick (2048);
                const auto channels = (r + (size_t) round) % 3 == 0 ? 1 : 2;
                SCOPED_TRACE (testing::Message() << rate << " Hz, blocks " << sizeChoice << ", " << channels << " ch");

                // Switch the layout between activations; sometimes prepare again
                // without a release, as some hosts do.
                plugin.releaseResources();
                const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
                juce::AudioProcessor::BusesLayout layout;
                layout.inputBuses.add (set);
                layout.outputBuses.add (set);
                ASSERT_TRUE (plugin.setBusesLayout (layout));

                for (int again = 0; again < 1 + pick (2); ++again)
                {
                    plugin.setRateAndBufferSizeDetails (rate, prepared);
                    plugin.prepareToPlay (rate, prepared);
                }

                // Samples played with bypass on since it was switched on; after a
                // 20-ms fade the audio must pass exactly.
                auto bypassedFor = bypass->getValue() >= 0.5f ? 1 << 30 : 0;
                const auto fadeLength = (int) std::floor (0.02 * rate) + 1;
                double phase = 0.0;
                const auto maxSamples = (int) (options.secondsPerActivation * rate);

                juce::AudioBuffer<float> buffer (channels, prepared), input (channels, prepared);
                juce::MidiBuffer midi;

                for (int block = 0, played = 0; block < options.blocksPerActivation && played < maxSamples; ++block)
                {
                    // Every parameter automated, several points a block.
                    for (auto* p : parameters)
                        if (p != bypass && p->isAutomatable())
                            for (int point = 0; point < 1 + pick (3); ++point)
                                p->setValueNotifyingHost ((float) uniform (0.0, 1.0));

                    if (pick (8) == 0)
                        bypass->setValueNotifyingHost (bypass->getValue() >= 0.5f ? 0.0f : 1.0f);

                    // Programs and states between blocks.
                    if (pick (20) == 0)
                        plugin.setCurrentProgram (pick (plugin.getNumPrograms()));

                    if (pick (20) == 0)
                        plugin.setStateInformation (savedState.getData(), (int) savedState.getSize());
                    else if (pick (20) == 0)
                        plugin.getStateInformation (savedState);

                    const auto numSamples = pick (25) == 0 ? 0 : sizeChoice > 0 ? prepared
                                                                                : 1 + pick (prepared);
                    const auto kind = (Input) pick (7);
                    buffer.setSize (channels, numSamples, false, false, true);

                    for (int ch = 0; ch < channels; ++ch)
                        for (int i = 0; i < numSamples; ++i)
                        {
                            float x = 0.0f;

                            switch (kind)
                            {
                                case Input::silence: break;
                                case Input::noise: x = (float) uniform (-1.0, 1.0); break;
                                case Input::dc: x = ch == 0 ? 1.0f : -1.0f; break;
                                case Input::sweep: x = (float) std::sin (phase += 2.0 * M_PI * (20.0 + i * 3.0) / rate); break;
                                case Input::subnormal: x = (float) uniform (-1.0e-39, 1.0e-39); break;
                                case Input::huge: x = pick (2) == 0 ? 1.0e6f : -1.0e6f; break;
                                case Input::nonFinite:
                                    x = pick (4) == 0   ? std::numeric_limits<float>::quiet_NaN()
                                        : pick (2) == 0 ? INFINITY
                                                        : (float) uniform (-1.0, 1.0);
                                    break;
                            }

                            buffer.setSample (ch, i, x);
                        }

                    input.makeCopyOf (buffer, true);
                    const auto bypassOn = bypass->getValue() >= 0.5f;
                    plugin.processBlock (buffer, midi);
                    played += numSamples;

                    const auto inputFinite = kind != Input::nonFinite;
                    const auto mustBeExact = bypassOn && bypassedFor >= fadeLength;
                    bypassedFor = bypassOn ? bypassedFor + numSamples : 0;

                    for (int ch = 0; ch < channels; ++ch)
                        for (int i = 0; i < numSamples; ++i)
                        {
                            const auto x = input.getSample (ch, i), y = buffer.getSample (ch, i);

                            if (mustBeExact && inputFinite)
                                ASSERT_EQ (y, x) << "bypassed, block " << block << ", sample " << i;

                            if (! inputFinite)
                                continue;

                            ASSERT_TRUE (std::isfinite (y)) << "block " << block << ", sample " << i;
                            // Passed through untouched (bypassed), a subnormal
                            // input stays what it was; the plug-in makes none.
                            if (y != x)
                                ASSERT_NE (std::fpclassify (y), FP_SUBNORMAL) << "block " << block << ", sample " << i;

                            ASSERT_LE (std::abs ((double) y), std::abs ((double) x) + addedBound())
                                << "block " << block << ", sample " << i << ", input " << x;
                        }

                    if (checkBlock)
                        checkBlock (buffer);
                }
            }
        }
    }

} // namespace torture
