/*
 * Checks the processor's parameters as a host sees them: their order, IDs, names and version
 * hints, the ranges and defaults in the table, how values snap and clamp, the text shown for
 * values and the values read from typed text, and the Oversampling choice with the latency it
 * reports. Each test gets a fresh GlimraProcessor from the fixture. The fixture's helpers go
 * through the parameter's own conversions between plain values and the normalised 0 to 1 value a
 * host stores.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
    // defaultNormalised is the default mapped into 0 to 1 through the skewed range: for freq,
    // (3000 - 1500) / 10500 = 1/7, raised to the skew 0.5, gives 0.37796; with skew 1 it is
    // linear, so amount's 40 of 0 to 100 gives 0.4.
    struct ParameterRow
    {
        const char* id;
        const char* name;
        float start, end, interval, skew, defaultValue, defaultNormalised;
    };

    // The plug-in's outside interface: hosts recall automation by these.
    const ParameterRow expectedParameters[] {
        { "freq", "Freq", 1500.0f, 12000.0f, 1.0f, 0.5f, 3000.0f, 0.37796447f },
        { "amount", "Amount", 0.0f, 100.0f, 0.1f, 1.0f, 40.0f, 0.4f },
        { "mix", "Mix", 0.0f, 100.0f, 0.1f, 1.0f, 35.0f, 0.35f },
    };

    class Parameters : public testing::Test
    {
    protected:
        // Looks the parameter up through the processor's apvts by ID and records a failure, naming
        // the ID, when none is found.
        juce::RangedAudioParameter& parameter (const char* id)
        {
            auto* p = processor.apvts.getParameter (id);
            EXPECT_NE (p, nullptr) << id;
            return *p;
        }

        // A round trip through the host's path: the plain value goes to 0 to 1, is set as a host
        // would set it, and is read back as plain, so the result shows any snapping to the
        // interval and clamping the parameter applies.
        float plainAfterSetting (const char* id, float plain)
        {
            auto& p = parameter (id);
            p.setValueNotifyingHost (p.convertTo0to1 (plain));
            return p.convertFrom0to1 (p.getValue());
        }

        // Parses the text with the parameter's own getValueForText, which yields a normalised
        // value, and turns that back into the parameter's units.
        float plainFromText (const char* id, const juce::String& text)
        {
            auto& p = parameter (id);
            return p.convertFrom0to1 (p.getValueForText (text));
        }

        juce::String textFor (const char* id, float plain)
        {
            auto& p = parameter (id);
            // The length limit of 1024 is far longer than any text here, so the text is never cut
            // short.
            return p.getText (p.convertTo0to1 (plain), 1024);
        }

        GlimraProcessor processor;
    };
}

TEST_F (Parameters, HostSeesFourParametersInOrderWithTheirIdsAndNames)
{
    // The four automatable ones keep their places; Oversampling comes after them.
    const auto& params = processor.getParameters();
    // Five in all; only the first four are checked here, and Oversampling gets its own test.
    ASSERT_EQ (params.size(), 5);

    const char* ids[] { "freq", "amount", "mix", "bypass" };
    const char* names[] { "Freq", "Amount", "Mix", "Bypass" };

    for (int i = 0; i < 4; ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID, ids[i]);
        EXPECT_EQ (withId->getName (100), names[i]);
        EXPECT_EQ (withId->getVersionHint(), 1);
        EXPECT_TRUE (withId->isAutomatable());
        EXPECT_EQ (withId->getLabel(), "");
    }
}

TEST_F (Parameters, OversamplingIsAChoiceAfterTheFourThatHostsDoNotAutomate)
{
    // Index 4 is the place after the four automatable parameters.
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.getParameters()[4]);
    ASSERT_NE (choice, nullptr);
    EXPECT_EQ (choice->paramID, "oversampling");
    EXPECT_EQ (choice->getName (100), "Oversampling");
    EXPECT_EQ (choice->getVersionHint(), 1);
    EXPECT_FALSE (choice->isAutomatable());
    EXPECT_EQ (choice->choices, juce::StringArray ({ "Off", "2x", "4x", "8x" }));
    EXPECT_EQ (choice->getIndex(), 0);

    // Typed as shown, each choice reads back as itself.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (choice->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (choice)->getValueForText (choice->choices[i])), (float) i);
}

TEST_F (Parameters, OversamplingTellsTheHostItsLatency)
{
    // Before any change the choice is at index 0, Off, so no latency is reported.
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 0);

    // Pairs of choice index and expected latency in frames; setting Off again last checks that the
    // reported latency returns to 0.
    const std::pair<int, int> latencies[] { { 1, 46 }, { 2, 52 }, { 3, 54 }, { 0, 0 } };

    for (const auto& [index, latency] : latencies)
    {
        auto& choice = parameter ("oversampling");
        choice.setValueNotifyingHost (choice.convertTo0to1 ((float) index));
        EXPECT_EQ (processor.getLatencySamples(), latency) << index;
    }
}

TEST_F (Parameters, RangesAndDefaultsMatchTheTable)
{
    for (const auto& row : expectedParameters)
    {
        SCOPED_TRACE (row.id);
        auto& p = parameter (row.id);
        const auto& range = p.getNormalisableRange();

        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getDefaultValue()), row.defaultValue);
        EXPECT_NEAR (p.getDefaultValue(), row.defaultNormalised, 1.0e-6f);
        EXPECT_NEAR (p.getValue(), row.defaultNormalised, 1.0e-6f);
    }

    auto& bypass = parameter ("bypass");
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&bypass), nullptr);
    EXPECT_EQ (bypass.getDefaultValue(), 0.0f);
    EXPECT_EQ (bypass.getText (0.0f, 100), "Off");
    EXPECT_EQ (bypass.getText (1.0f, 100), "On");
}

// With skew 0.5 the middle of travel maps to a proportion of 0.5 squared, 0.25, and 1500 + 0.25 *
// 10500 = 4125.
TEST_F (Parameters, FreqIsSkewedSoMidTravelIs4125Hz)
{
    EXPECT_FLOAT_EQ (parameter ("freq").convertFrom0to1 (0.5f), 4125.0f);
}

TEST_F (Parameters, ValuesSnapToTheIntervalAndClampToTheRange)
{
    // freq's interval of 1 snaps 3000.4 to 3000 and amount's interval of 0.1 snaps 40.04 to 40;
    // 20000 clamps to freq's top, 12000, and -5 clamps to mix's bottom, 0.
    EXPECT_FLOAT_EQ (plainAfterSetting ("freq", 3000.4f), 3000.0f);
    EXPECT_NEAR (plainAfterSetting ("amount", 40.04f), 40.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (plainAfterSetting ("freq", 20000.0f), 12000.0f);
    EXPECT_FLOAT_EQ (plainAfterSetting ("mix", -5.0f), 0.0f);
}

TEST_F (Parameters, ValueTexts)
{
    struct Row
    {
        const char* id;
        float value;
        const char* text;
    };

    // Percentages drop their fraction rather than round: 40.9 and 99.9 show as 40% and 99%, and
    // 0.9 shows as 0%; freq is shown in kHz with two decimals.
    const Row rows[] {
        { "freq", 1500.0f, "1.50 kHz" },
        { "freq", 3000.0f, "3.00 kHz" },
        { "freq", 12000.0f, "12.00 kHz" },
        { "freq", 4325.0f, "4.32 kHz" },
        { "freq", 4335.0f, "4.34 kHz" }, // single-precision quotient
        { "freq", 1625.0f, "1.62 kHz" },
        { "freq", 1875.0f, "1.88 kHz" }, // exact ties go to the even digit
        { "amount", 40.0f, "40%" },
        { "amount", 40.9f, "40%" },
        { "amount", 99.9f, "99%" },
        { "mix", 100.0f, "100%" },
        { "mix", 0.9f, "0%" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (textFor (row.id, row.value), row.text) << row.id << " at " << row.value;
}

TEST_F (Parameters, TypedValuesAreReadInTheParametersOwnUnits)
{
    struct Row
    {
        const char* id;
        const char* text;
        float expected;
    };

    // Bare numbers and numbers with Hz are read as Hz, and a k or kHz suffix in any case, with
    // spaces around it, scales by 1000; values beyond the range clamp, and text with no number
    // reads as the range's start.
    const Row rows[] {
        { "freq", "4500", 4500.0f },
        { "freq", "4500 Hz", 4500.0f },
        { "freq", "3.00 kHz", 3000.0f },
        { "freq", "4k", 4000.0f },
        { "freq", " 6.5 KHZ ", 6500.0f },
        { "freq", "12.00kHz", 12000.0f },
        { "freq", "99 kHz", 12000.0f },
        { "freq", "letters", 1500.0f },
        { "freq", "kHz", 1500.0f },
        { "amount", "150", 100.0f },
        { "amount", "40%", 40.0f },
        { "mix", "letters", 0.0f },
    };

    for (const auto& row : rows)
        EXPECT_NEAR (plainFromText (row.id, row.text), row.expected, 1.0e-3f) << row.id << " '" << row.text << "'";
}

TEST_F (Parameters, EveryFrequencyTextReadsBackToTheFrequencyItShows)
{
    // Every whole Hz across freq's range: two decimals of kHz are steps of 10 Hz, so what is read
    // back must lie within 5 Hz and must show the same text again.
    for (auto hz = 1500; hz <= 12000; ++hz)
    {
        const auto shown = textFor ("freq", (float) hz);
        const auto readBack = plainFromText ("freq", shown);

        ASSERT_EQ (textFor ("freq", readBack), shown) << hz << " Hz";
        ASSERT_NEAR (readBack, (float) hz, 5.0f) << shown;
    }
}
