#include "PluginEditor.h"
#include "support/AudioThread.h"
#include "support/ProcessorFixture.h"
#include "support/UiHelpers.h"
#include "ui/Theme.h"

#include <thread>

using namespace testing_support;

namespace
{
    class Editor : public testing::Test
    {
    protected:
        GlimraProcessor processor;
        std::unique_ptr<GlimraEditor> editor { static_cast<GlimraEditor*> (processor.createEditor()) };
    };

    /** Where the tests leave the window's pictures for people to look at:
        build/test/snapshots, beside the test binary's folder.
    */
    juce::File snapshotFolder()
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                .getParentDirectory()
                                .getSiblingFile ("snapshots");
        folder.createDirectory();
        return folder;
    }

    void savePng (const juce::Image& image, const juce::String& name)
    {
        const auto file = snapshotFolder().getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

TEST_F (Editor, IsAFixedWindowOf535By400)
{
    EXPECT_EQ (editor->getWidth(), 535);
    EXPECT_EQ (editor->getHeight(), 400);
    EXPECT_FALSE (editor->isResizable());
}

TEST_F (Editor, ChildrenSitWhereTheLayoutPutsThem)
{
    using R = juce::Rectangle<int>;

    EXPECT_EQ (editor->getBypassButton().getBounds(), R (433, 30, 80, 32));
    EXPECT_EQ (editor->getPresetBox().getBounds(), R (303, 32, 122, 28));
    EXPECT_EQ (editor->getInputMeter().getBounds(), R (451, 90, 24, 282));
    EXPECT_EQ (editor->getOutputMeter().getBounds(), R (483, 90, 24, 282));
    EXPECT_EQ (editor->getKnob (0).getBounds(), R (26, 88, 122, 286));
    EXPECT_EQ (editor->getKnob (1).getBounds(), R (164, 88, 122, 286));
    EXPECT_EQ (editor->getKnob (2).getBounds(), R (302, 88, 122, 286));

    // Back to front in the order they were added.
    const auto& children = editor->getChildren();
    ASSERT_EQ (children.size(), 7);
    EXPECT_EQ (children[3], &editor->getPresetBox());
    EXPECT_EQ (children[6], &editor->getOutputMeter());

    const char* captions[] { "FREQ", "AMOUNT", "MIX" };
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (editor->getKnob (i).getLabel().getText(), captions[i]);

    EXPECT_EQ (editor->getBypassButton().getButtonText(), "BYPASS");
}

TEST_F (Editor, PresetBoxListsTheFactoryPresetsAndShowsAPlaceholderUntilOneIsChosen)
{
    auto& box = editor->getPresetBox();
    ASSERT_EQ (box.getNumItems(), 5);

    const char* names[] { "Air", "Presence", "Sheen", "Aggressive", "Subtle" };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (box.getItemText (i), names[i]);
        EXPECT_EQ (box.getItemId (i), i + 1);
    }

    // A fresh instance holds the defaults, not "Air"'s values: no name shown.
    EXPECT_EQ (box.getText(), "");
    EXPECT_EQ (box.getTextWhenNothingSelected(), "Presets");
    EXPECT_EQ (box.getShownItem(), 0);
    EXPECT_EQ (processor.getCurrentProgram(), 0) << "hosts still see program 1";
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("freq")->load(), 3000.0f);
}

TEST_F (Editor, PresetBoxTellsTheChosenProgramAndWhetherItWasEdited)
{
    auto& box = editor->getPresetBox();
    const auto shows = [&]
    { editor->updatePresetBox(); return box.getText(); };

    struct Step
    {
        const char* what;
        std::function<void()> act;
        const char* text;
        int shownItem;
    };
    const Step steps[] {
        { "picked from the menu", [&]
          { box.pick (4); },
          "Aggressive", 4 },
        { "AMOUNT turned", [&]
          { setPlain (processor, "amount", 55.0f); },
          "Aggressive *", 4 },
        { "AMOUNT turned back", [&]
          { setPlain (processor, "amount", 70.0f); },
          "Aggressive", 4 },
        { "bypass is no edit", [&]
          { setPlain (processor, "bypass", 1.0f); },
          "Aggressive", 4 },
        { "FREQ turned", [&]
          { setPlain (processor, "freq", 5280.0f); },
          "Aggressive *", 4 },
        { "the host's program", [&]
          { processor.setCurrentProgram (1); },
          "Presence", 2 },
    };

    for (const auto& step : steps)
    {
        step.act();
        EXPECT_EQ (shows(), step.text) << step.what;
        EXPECT_EQ (box.getShownItem(), step.shownItem) << step.what;
        EXPECT_EQ (box.getSelectedId(), juce::String (step.text).endsWith ("*") ? 0 : step.shownItem) << step.what;
    }
}

TEST_F (Editor, PickingAnItemAlwaysAppliesItAlsoTheOneShown)
{
    auto& box = editor->getPresetBox();

    // "Air" on a fresh instance: program 0 is current but was never applied.
    box.pick (1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_NEAR (editor->getKnob (0).getSlider().getValue(), 8000.0, 1.0e-3);
    EXPECT_NEAR (editor->getKnob (1).getSlider().getValue(), 35.0, 1.0e-3);
    EXPECT_NEAR (editor->getKnob (2).getSlider().getValue(), 30.0, 1.0e-3);

    box.pick (3);
    deliverPendingMessages();
    EXPECT_EQ (processor.getCurrentProgram(), 2);
    EXPECT_NEAR (editor->getKnob (0).getSlider().getValue(), 10000.0, 1.0e-3);

    // Edited, then the shown item picked again: its values come back.
    setPlain (processor, "amount", 80.0f);
    editor->updatePresetBox();
    EXPECT_EQ (box.getText(), "Sheen *");
    box.pick (3);
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("amount")->load(), 30.0f, 1.0e-4f);
    EXPECT_EQ (box.getText(), "Sheen");

    // A step with the keys is a pick too.
    box.setSelectedItemIndex (4, juce::sendNotificationSync);
    EXPECT_EQ (processor.getCurrentProgram(), 4);
    EXPECT_EQ (box.getText(), "Subtle");
}

TEST (EditorRecall, AReopenedProjectShowsWhatTheBoxShowedWhenSaved)
{
    struct Case
    {
        const char* what;
        int program;
        float amount;
        const char* text;
    };
    const Case cases[] {
        { "no program", -1, 55.0f, "" },
        { "a program", 3, 70.0f, "Aggressive" },
        { "edited", 3, 55.0f, "Aggressive *" },
    };

    for (const auto& c : cases)
    {
        GlimraProcessor saved;
        saved.setCurrentProgram (c.program);
        setPlain (saved, "amount", c.amount);
        juce::MemoryBlock block;
        saved.getStateInformation (block);

        GlimraProcessor reopened;
        reopened.setStateInformation (block.getData(), (int) block.getSize());
        std::unique_ptr<GlimraEditor> editor (static_cast<GlimraEditor*> (reopened.createEditor()));
        EXPECT_EQ (editor->getPresetBox().getText(), c.text) << c.what;
        EXPECT_EQ (editor->getPresetBox().getShownItem(), c.program + 1) << c.what;

        const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        savePng (image, "editor-box-" + juce::String (c.what).replaceCharacter (' ', '-') + ".png");
    }
}

TEST_F (Editor, BypassButtonFlipsTheParameterAndFollowsAutomation)
{
    auto& button = editor->getBypassButton();
    auto* bypass = processor.apvts.getRawParameterValue ("bypass");

    button.triggerClick();
    deliverPendingMessages();
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (bypass->load(), 1.0f);

    button.triggerClick();
    deliverPendingMessages();
    EXPECT_EQ (bypass->load(), 0.0f);

    processor.apvts.getParameter ("bypass")->setValueNotifyingHost (1.0f);
    deliverPendingMessages();
    EXPECT_TRUE (button.getToggleState());
}

TEST_F (Editor, KnobsFollowAndSetTheirParameters)
{
    auto& freq = editor->getKnob (0).getSlider();
    processor.apvts.getParameter ("freq")->setValueNotifyingHost (0.5f);
    deliverPendingMessages();
    EXPECT_NEAR (freq.getValue(), 4125.0, 1.0e-3);

    editor->getKnob (2).getSlider().setValue (80.0, juce::sendNotificationSync);
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("mix")->load(), 80.0f, 1.0e-4f);

    // The value box reads what it shows, and shorthand.
    EXPECT_NEAR (freq.getValueFromText ("4.13 kHz"), 4130.0, 1.0e-3);
    EXPECT_NEAR (freq.getValueFromText ("6k"), 6000.0, 1.0e-3);

    doubleClick (freq);
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("freq")->load(), 3000.0f);
}

//==============================================================================
TEST_F (Editor, DrawsThePaletteTheGlowTheArcsAndTheMeters)
{
    const auto& theme = qel::ui::mutableTheme();
    setPlain (processor, "mix", 100.0f);
    setPlain (processor, "amount", 0.0f);
    deliverPendingMessages();

    processor.levels.input = 1.0f; // full scale: warning colour
    processor.levels.output = 0.5f; // -6 dBFS: the output's accent
    editor->getInputMeter().timerCallback();
    editor->getOutputMeter().timerCallback();

    for (const auto scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
        ASSERT_EQ (image.getWidth(), juce::roundToInt (535 * scale));
        const auto at = [scale] (float v)
        { return juce::roundToInt (v * scale); };

        EXPECT_TRUE (colourNear (image, at (3), at (397), theme.background));

        // The glow's centre: the accent at 0x1f over the background.
        const auto glow = theme.background.overlaidWith (theme.accent.withAlpha ((juce::uint8) 0x1f));
        EXPECT_TRUE (colourNear (image, at (267.5f), at (150), glow));

        // MIX at 100 %: the value arc covers twelve o'clock; AMOUNT at 0 % leaves the track.
        // Knob faces are centred at x + 61, y + 16 + 127 with an arc radius of 50.6.
        EXPECT_TRUE (colourNear (image, at (302 + 61), at (88 + 16 + 127 - 50.6f), theme.accent));
        EXPECT_TRUE (colourNear (image, at (164 + 61), at (88 + 16 + 127 - 50.6f), theme.track));

        EXPECT_TRUE (colourNear (image, at (451 + 12), at (90 + 250), theme.danger));
        EXPECT_TRUE (colourNear (image, at (483 + 12), at (90 + 250), theme.accent));

        savePng (image, "editor@" + juce::String ((int) scale) + "x.png");
    }
}

//==============================================================================
TEST (EditorLifetime, OpensAndClosesWhileAudioRunsOnAnotherThread)
{
    auto processor = makePrepared (2, 48000.0, 128);
    const AudioThread audio (*processor);

    for (int round = 0; round < 40; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        // Let the meters' timers fire and the controls follow a program change.
        processor->setCurrentProgram (round % 5);
        const auto until = juce::Time::getMillisecondCounter() + 40;
        while (juce::Time::getMillisecondCounter() < until)
            deliverPendingMessages();

        (void) editor->createComponentSnapshot (editor->getLocalBounds());
    }

    deliverPendingMessages();
}
