/*
 * Checks the processor's fixed answers to host queries before any `prepareToPlay`, that the
 * factory function gives separate instances, which bus layouts are accepted, and that
 * `createEditor` returns the plug-in's own editor type. Each test builds its own processor, so
 * nothing carries over between them.
 */
#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <gtest/gtest.h>

TEST (Shell, FreshProcessorAnswersTheHostBeforeBeingPrepared)
{
    GlimraProcessor processor;

    EXPECT_EQ (processor.getName(), "QEL GLIMRA");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    // No latency is reported before preparation.
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    // Our own switch is the host's bypass: hosts list one Bypass.
    EXPECT_EQ (processor.getBypassParameter(), processor.apvts.getParameter ("bypass"));

    // Exactly one bus each way, with stereo as the default width.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (Shell, CreatePluginFilterMakesAnIndependentProcessor)
{
    std::unique_ptr<juce::AudioProcessor> a (createPluginFilter());
    std::unique_ptr<juce::AudioProcessor> b (createPluginFilter());

    ASSERT_NE (dynamic_cast<GlimraProcessor*> (a.get()), nullptr);
    // Moves a's first parameter to 1; b reading anything else shows the two instances share no
    // parameter state.
    a->getParameters()[0]->setValueNotifyingHost (1.0f);
    EXPECT_NE (b->getParameters()[0]->getValue(), 1.0f);
}

TEST (Shell, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    using Set = juce::AudioChannelSet;
    struct Row
    {
        Set in;
        Set out;
        bool accepted;
        const char* what;
    };

    // Only matching mono or stereo pairs pass; mismatched widths, disabled buses and wider sets
    // are refused.
    const Row rows[] {
        { Set::stereo(), Set::stereo(), true, "stereo to stereo" },
        { Set::mono(), Set::mono(), true, "mono to mono" },
        { Set::mono(), Set::stereo(), false, "mono to stereo" },
        { Set::stereo(), Set::mono(), false, "stereo to mono" },
        { Set::disabled(), Set::stereo(), false, "disabled input" },
        { Set::stereo(), Set::disabled(), false, "disabled output" },
        { Set::createLCR(), Set::createLCR(), false, "three channels" },
        { Set::create5point1(), Set::create5point1(), false, "six channels" },
        { Set::quadraphonic(), Set::quadraphonic(), false, "quad" },
    };

    GlimraProcessor processor;

    for (const auto& row : rows)
    {
        // A fresh layout per row holds one input and one output bus, so only the channel sets
        // differ between rows.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), row.accepted) << row.what;
    }

    // A layout with an input bus and no output bus must be refused as well.
    juce::AudioProcessor::BusesLayout noOutput;
    noOutput.inputBuses.add (Set::stereo());
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noOutput)) << "no output bus";
}

TEST (Shell, CreateEditorReturnsThePluginWindow)
{
    GlimraProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    // A non-null cast shows the editor is the plug-in's own window type rather than a generic one.
    EXPECT_NE (dynamic_cast<GlimraEditor*> (editor.get()), nullptr);
}
