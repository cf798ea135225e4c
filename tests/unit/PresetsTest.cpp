/*
 * Checks the factory preset table and how the processor offers it to a host as programs. The local
 * `factoryPresets` rows give the expected name, freq, amount and mix, and row i is program i. Each
 * test compares `Presets::getFactoryPresets` or the processor's program calls against those rows.
 * It reads parameter values in their own units through the state tree's raw atomics, and
 * `HostListener` records each change notification the host receives, in arrival order. The last
 * test runs program change, state restore and block processing in several orders to pin down when
 * restored values are told to the host again.
 */
#include "Presets.h"
#include "support/ProcessorFixture.h"

using namespace testing_support;

namespace
{
    struct PresetRow
    {
        const char* name;
        float freq, amount, mix;
    };

    // Expected rows, in the order both the factory table and the program indices must follow.
    const PresetRow factoryPresets[] {
        { "Air", 8000.0f, 35.0f, 30.0f },
        { "Presence", 4000.0f, 45.0f, 35.0f },
        { "Sheen", 10000.0f, 30.0f, 25.0f },
        { "Aggressive", 3000.0f, 70.0f, 45.0f },
        { "Subtle", 6000.0f, 25.0f, 20.0f },
    };

    // Reads the parameter's value in its own units (8000 for freq, not a 0..1 fraction) straight
    // from the tree's atomic, so reading it raises no notification.
    float plain (GlimraProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

    /** Counts the parameter changes the host hears of. */
    struct HostListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            // Keeps index and value in arrival order; the tests compare the whole index sequence,
            // so a duplicate or missing notification fails them.
            changed.push_back (index);
            values.push_back (value);
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<int> changed;
        std::vector<float> values;
    };
}

TEST (Presets, FactoryTableIsTheFiveNamedPresets)
{
    const auto& presets = Presets::getFactoryPresets();
    ASSERT_EQ (presets.size(), 5u);
    // The same address on two calls shows the table is one shared object, not rebuilt per call.
    EXPECT_EQ (&presets, &Presets::getFactoryPresets());

    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& row = factoryPresets[i];
        EXPECT_EQ (presets[i].name, row.name);

        // Each preset must hold exactly these three pairs in this order; an extra entry, such as
        // bypass, would fail the comparison.
        const std::vector<std::pair<juce::String, float>> expected { { "freq", row.freq }, { "amount", row.amount }, { "mix", row.mix } };
        EXPECT_EQ (presets[i].values, expected) << row.name;
    }
}

TEST (Presets, HostSeesThemAsPrograms)
{
    GlimraProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 5);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (processor.getProgramName (i), factoryPresets[i].name);

    // Indices below 0 or past the last program give an empty name rather than failing.
    EXPECT_EQ (processor.getProgramName (-1), "");
    EXPECT_EQ (processor.getProgramName (5), "");

    // Renaming is ignored: factory names stay fixed.
    processor.changeProgramName (1, "Renamed");
    EXPECT_EQ (processor.getProgramName (1), "Presence");
}

TEST (Presets, SelectingAProgramSetsItsValuesAndTellsTheHost)
{
    for (int index = 0; index < 5; ++index)
    {
        GlimraProcessor processor;
        // Bypass is set before the program change so the later check shows presets do not touch
        // it.
        setPlain (processor, "bypass", 1.0f);

        HostListener host;
        processor.addListener (&host);
        processor.setCurrentProgram (index);
        processor.removeListener (&host);

        const auto& row = factoryPresets[index];
        EXPECT_EQ (processor.getCurrentProgram(), index);
        EXPECT_FLOAT_EQ (plain (processor, "freq"), row.freq) << row.name;
        EXPECT_NEAR (plain (processor, "amount"), row.amount, 1.0e-4f) << row.name;
        EXPECT_NEAR (plain (processor, "mix"), row.mix, 1.0e-4f) << row.name;
        EXPECT_EQ (plain (processor, "bypass"), 1.0f) << "presets leave bypass alone";
        // Exactly one notification per preset value, indices 0, 1 and 2 in that order, and none
        // for bypass.
        EXPECT_EQ (host.changed, (std::vector<int> { 0, 1, 2 })) << row.name;
    }
}

TEST (Presets, OutOfRangeIndicesChangeNothing)
{
    GlimraProcessor processor;
    // Program 2 is selected, then freq is moved off its preset value, so a preset applied by
    // mistake would show in freq.
    processor.setCurrentProgram (2);
    setPlain (processor, "freq", 5000.0f);

    // Out of range on both sides; the current program stays 2 and freq stays 5000.
    for (const auto index : { -1, 5, 1000 })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 2);
        EXPECT_FLOAT_EQ (plain (processor, "freq"), 5000.0f);
    }
}

TEST (Presets, SelectingTheCurrentProgramAppliesItAgain)
{
    GlimraProcessor processor;
    processor.setCurrentProgram (3);
    setPlain (processor, "amount", 12.0f);

    // Selecting the already current program is not skipped: amount goes back from 12 to the
    // preset's 70.
    processor.setCurrentProgram (3);
    EXPECT_NEAR (plain (processor, "amount"), 70.0f, 1.0e-4f);
}

TEST (Presets, AStateRestoredRightAfterAProgramChangeIsToldToTheHostInTheNextBlock)
{
    // What the host hears during blocks, for each order of calls: only a
    // restore that follows a program change with no block between is told
    // again, once, with the restored values.
    enum Call
    {
        program,
        restore,
        block
    };
    struct Case
    {
        const char* what;
        std::vector<Call> calls;
        bool told;
    };

    // Only the first case expects a retelling: the second has no program change, the third has a
    // block between change and restore, and the fourth restores before the change.
    const Case cases[] {
        { "program, restore, block", { program, restore, block }, true },
        { "restore, block", { restore, block }, false },
        { "program, block, restore, block", { program, block, restore, block }, false },
        { "restore, program, block", { restore, program, block }, false },
    };

    // Source state is program 3 (amount 70, mix 45) with freq moved to 5280, so the restored freq
    // differs from what the preset sets.
    GlimraProcessor source;
    source.setCurrentProgram (3);
    setPlain (source, "freq", 5280.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    for (const auto& c : cases)
    {
        auto processor = makePrepared (2, 48000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        HostListener host;
        processor->addListener (&host);

        for (const auto call : c.calls)
        {
            if (call == program)
                processor->setCurrentProgram (3);
            else if (call == restore)
                processor->setStateInformation (state.getData(), (int) state.getSize());

            // Cleared after every call, so what remains at the end is only what the final block
            // told the host.
            host.changed.clear();
            host.values.clear();

            if (call == block)
                processor->processBlock (buffer, midi);
        }

        processor->removeListener (&host);
        const auto expected = c.told ? std::vector<int> { 0, 1, 2 } : std::vector<int>();
        EXPECT_EQ (host.changed, expected) << c.what;

        if (c.told)
        {
            // Normalised values as restored: freq from the moved 5280, then amount and mix from
            // program 3's 70 and 45.
            EXPECT_NEAR (host.values[0], 0.6f, 1.0e-6f) << "FREQ as restored";
            EXPECT_NEAR (host.values[1], 0.7f, 1.0e-6f);
            EXPECT_NEAR (host.values[2], 0.45f, 1.0e-6f);
        }
    }
}
