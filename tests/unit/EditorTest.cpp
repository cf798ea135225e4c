/*
 * Checks the plugin's editor against a live processor: its fixed layout and child order, the
 * preset box's text and selection as programs are picked, edited or restored from saved state, the
 * attachments of the bypass button, oversampling box and knobs, keyboard stepping and the host
 * gestures it sends, focus order and focus rings, scaling, and the drawn pixels. Most tests use
 * the Editor fixture, which builds a fresh processor and editor for each test. Changes made on the
 * processor side are checked only after deliverPendingMessages has run the message queue, while
 * synchronous control changes and key presses are read back straight away. Snapshot images are
 * written as PNGs for people to inspect.
 */
#include "PluginEditor.h"
#include "lv2/HostX11.h"
#include "support/AudioThread.h"
#include "support/ProcessorFixture.h"
#include "support/UiHelpers.h"
#include "ui/ScopedXErrorHandler.h"
#include "ui/Theme.h"

#include <thread>

using namespace testing_support;

namespace
{
    // Declares processor before editor, so the editor, which is built from it, is destroyed first.
    class Editor : public testing::Test
    {
    protected:
        GlimraProcessor processor;
        // createEditor returns the base editor type, so it is cast to reach GlimraEditor's
        // accessors; the unique_ptr owns the result.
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
        // A JUCE FileOutputStream on an existing file writes at its end, so without the delete the
        // new PNG would follow the old file's bytes.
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

    // Logical-pixel bounds: the knobs are 122 wide and start 138 apart (26, 164, 302), and the two
    // meters are 24 wide with 8 pixels between them.
    EXPECT_EQ (editor->getBypassButton().getBounds(), R (433, 30, 80, 32));
    EXPECT_EQ (editor->getPresetBox().getBounds(), R (303, 32, 122, 28));
    EXPECT_EQ (editor->getOversamplingBox().getBounds(), R (231, 32, 64, 28));
    EXPECT_EQ (editor->getInputMeter().getBounds(), R (451, 90, 24, 282));
    EXPECT_EQ (editor->getOutputMeter().getBounds(), R (483, 90, 24, 282));
    EXPECT_EQ (editor->getKnob (0).getBounds(), R (26, 88, 122, 286));
    EXPECT_EQ (editor->getKnob (1).getBounds(), R (164, 88, 122, 286));
    EXPECT_EQ (editor->getKnob (2).getBounds(), R (302, 88, 122, 286));

    // Back to front in the order they were added.
    const auto& children = editor->getChildren();
    // Only three of the eight slots are pinned below, so adding or reordering children can move
    // them.
    ASSERT_EQ (children.size(), 8);
    EXPECT_EQ (children[3], &editor->getPresetBox());
    EXPECT_EQ (children[5], &editor->getOversamplingBox());
    EXPECT_EQ (children[7], &editor->getOutputMeter());

    const char* captions[] { "FREQ", "AMOUNT", "MIX" };
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (editor->getKnob (i).getLabel().getText(), captions[i]);

    EXPECT_EQ (editor->getBypassButton().getButtonText(), "BYPASS");
}

TEST_F (Editor, PresetBoxListsTheFactoryPresetsAndShowsAPlaceholderUntilOneIsChosen)
{
    auto& box = editor->getPresetBox();
    // Item ids are 1-based, one more than the program index, because a JUCE ComboBox keeps id 0
    // for "nothing selected".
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
    // Shown item 0 means no preset is shown even though program 0 is current: being current is not
    // the same as having been applied.
    EXPECT_EQ (box.getShownItem(), 0);
    EXPECT_EQ (processor.getCurrentProgram(), 0) << "hosts still see program 1";
    // 3000 Hz is FREQ's default, not "Air"'s 8000 Hz, which is why no name is shown.
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("freq")->load(), 3000.0f);
}

TEST_F (Editor, PresetBoxTellsTheChosenProgramAndWhetherItWasEdited)
{
    auto& box = editor->getPresetBox();
    // Refreshes the box before reading it, so each step's text reflects the processor at that
    // moment.
    const auto shows = [&]
    { editor->updatePresetBox(); return box.getText(); };

    struct Step
    {
        const char* what;
        std::function<void()> act;
        const char* text;
        int shownItem;
    };
    // The steps build on each other: item 4 is "Aggressive" (program 3) with AMOUNT 70, so 55
    // marks it edited and 70 clears the mark; bypass is not compared; a FREQ change marks it
    // again; the host's program 1 shows item 2, "Presence", unmarked.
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
        // While edited, the selected id drops to 0 although the item stays shown, so picking that
        // same item again is still a change the box acts on.
        EXPECT_EQ (box.getSelectedId(), juce::String (step.text).endsWith ("*") ? 0 : step.shownItem) << step.what;
    }
}

TEST_F (Editor, PickingAnItemAlwaysAppliesItAlsoTheOneShown)
{
    auto& box = editor->getPresetBox();

    // "Air" on a fresh instance: program 0 is current but was never applied.
    box.pick (1);
    // Picking item 1 applies program 0 even though it is already current; 8000 Hz, 35 and 30 are
    // "Air"'s FREQ, AMOUNT and MIX.
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_NEAR (editor->getKnob (0).getSlider().getValue(), 8000.0, 1.0e-3);
    EXPECT_NEAR (editor->getKnob (1).getSlider().getValue(), 35.0, 1.0e-3);
    EXPECT_NEAR (editor->getKnob (2).getSlider().getValue(), 30.0, 1.0e-3);

    box.pick (3);
    // Item 3 is program 2; the knob is checked only after the queued messages are delivered.
    deliverPendingMessages();
    EXPECT_EQ (processor.getCurrentProgram(), 2);
    EXPECT_NEAR (editor->getKnob (0).getSlider().getValue(), 10000.0, 1.0e-3);

    // Edited, then the shown item picked again: its values come back.
    setPlain (processor, "amount", 80.0f);
    editor->updatePresetBox();
    EXPECT_EQ (box.getText(), "Sheen *");
    // Picking the item already shown restores its AMOUNT of 30 and drops the "*".
    box.pick (3);
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("amount")->load(), 30.0f, 1.0e-4f);
    EXPECT_EQ (box.getText(), "Sheen");

    // A step with the keys is a pick too.
    box.setSelectedItemIndex (4, juce::sendNotificationSync);
    // setSelectedItemIndex takes a 0-based index, so 4 is id 5, program 4, "Subtle".
    EXPECT_EQ (processor.getCurrentProgram(), 4);
    EXPECT_EQ (box.getText(), "Subtle");
}

// Each case saves one processor's state and loads it into a fresh one before that one's editor
// exists, so the box must derive its text from the restored state alone; program -1 is "no
// program", and "edited" keeps program 3 but moves its AMOUNT from 70 to 55.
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
        // The shown item is program + 1, so -1 shows item 0, none.
        EXPECT_EQ (editor->getPresetBox().getShownItem(), c.program + 1) << c.what;

        const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        // Spaces become dashes, e.g. "editor-box-a-program.png".
        savePng (image, "editor-box-" + juce::String (c.what).replaceCharacter (' ', '-') + ".png");
    }
}

TEST_F (Editor, BypassButtonFlipsTheParameterAndFollowsAutomation)
{
    auto& button = editor->getBypassButton();
    auto* bypass = processor.apvts.getRawParameterValue ("bypass");

    // A JUCE triggerClick is delivered through the message queue, hence the delivery before the
    // toggle state is read.
    button.triggerClick();
    deliverPendingMessages();
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (bypass->load(), 1.0f);

    button.triggerClick();
    deliverPendingMessages();
    EXPECT_EQ (bypass->load(), 0.0f);

    // A host-side change reaches the button only through the message queue.
    processor.apvts.getParameter ("bypass")->setValueNotifyingHost (1.0f);
    deliverPendingMessages();
    EXPECT_TRUE (button.getToggleState());
}

TEST_F (Editor, OversamplingBoxSetsAndFollowsItsChoiceAndStepsWithTheKeys)
{
    auto& box = editor->getOversamplingBox();
    auto* oversampling = processor.apvts.getRawParameterValue ("oversampling");
    ASSERT_EQ (box.getNumItems(), 4);
    EXPECT_EQ (box.getText(), "Off");

    box.setSelectedId (3, juce::sendNotificationSync);
    // Id 3 is the third item and stores 2.0: the parameter holds the choice index, id - 1.
    EXPECT_EQ (oversampling->load(), 2.0f);

    auto* parameter = processor.apvts.getParameter ("oversampling");
    // convertTo0to1 normalises the fourth choice, index 3, which the box shows as "8x".
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (3.0f));
    deliverPendingMessages();
    EXPECT_EQ (box.getText(), "8x");

    // Up and Down walk the choices, as on every other control.
    box.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    deliverPendingMessages();
    // Up took 3 to 2 and Down below takes it back to 3, so Up moves toward the top of the list.
    EXPECT_EQ (oversampling->load(), 2.0f);
    box.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    deliverPendingMessages();
    EXPECT_EQ (oversampling->load(), 3.0f);
}

TEST_F (Editor, KnobsFollowAndSetTheirParameters)
{
    auto& freq = editor->getKnob (0).getSlider();
    processor.apvts.getParameter ("freq")->setValueNotifyingHost (0.5f);
    deliverPendingMessages();
    // 4125 = 1500 + 0.25 × (12000 - 1500): half of the normalised range covers a quarter of the
    // hertz span.
    EXPECT_NEAR (freq.getValue(), 4125.0, 1.0e-3);

    editor->getKnob (2).getSlider().setValue (80.0, juce::sendNotificationSync);
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("mix")->load(), 80.0f, 1.0e-4f);

    // The value box reads what it shows, and shorthand.
    EXPECT_NEAR (freq.getValueFromText ("4.13 kHz"), 4130.0, 1.0e-3);
    // "6k" is shorthand for 6000 Hz, read without a unit.
    EXPECT_NEAR (freq.getValueFromText ("6k"), 6000.0, 1.0e-3);

    // A double click returns FREQ from 4125 Hz to its 3000 Hz default.
    doubleClick (freq);
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("freq")->load(), 3000.0f);
}

//==============================================================================
TEST_F (Editor, DrawsThePaletteTheGlowTheArcsAndTheMeters)
{
    const auto& theme = qel::ui::mutableTheme();
    // MIX at 100 and AMOUNT at 0 set up the arc checks below.
    setPlain (processor, "mix", 100.0f);
    setPlain (processor, "amount", 0.0f);
    deliverPendingMessages();

    processor.levels.input = 1.0f; // full scale: warning colour
    processor.levels.output = 0.5f; // -6 dBFS: the output's accent
    // Calling the timer callbacks directly pulls the levels into the meters without waiting for
    // their timers.
    editor->getInputMeter().timerCallback();
    editor->getOutputMeter().timerCallback();

    for (const auto scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        // The snapshot is rendered at the given scale, so at 2x it is 1070 pixels wide.
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
        ASSERT_EQ (image.getWidth(), juce::roundToInt (535 * scale));
        // Maps a logical coordinate to a snapshot pixel, e.g. the glow's 267.5 (half of 535)
        // becomes 535 at 2x.
        const auto at = [scale] (float v)
        { return juce::roundToInt (v * scale); };

        // The bottom-left corner is plain background.
        EXPECT_TRUE (colourNear (image, at (3), at (397), theme.background));

        // The glow's centre: the accent at 0x1f over the background.
        const auto glow = theme.background.overlaidWith (theme.accent.withAlpha ((juce::uint8) 0x1f));
        EXPECT_TRUE (colourNear (image, at (267.5f), at (150), glow));

        // MIX at 100 %: the value arc covers twelve o'clock; AMOUNT at 0 % leaves the track.
        // Knob faces are centred at x + 61, y + 16 + 127 with an arc radius of 50.6.
        EXPECT_TRUE (colourNear (image, at (302 + 61), at (88 + 16 + 127 - 50.6f), theme.accent));
        EXPECT_TRUE (colourNear (image, at (164 + 61), at (88 + 16 + 127 - 50.6f), theme.track));

        // x + 12 is the middle of each 24-wide meter; y 340 is 250 below the meters' top.
        EXPECT_TRUE (colourNear (image, at (451 + 12), at (90 + 250), theme.danger));
        EXPECT_TRUE (colourNear (image, at (483 + 12), at (90 + 250), theme.accent));

        savePng (image, "editor@" + juce::String ((int) scale) + "x.png");
    }
}

//==============================================================================
TEST (EditorLifetime, OpensAndClosesWhileAudioRunsOnAnotherThread)
{
    // Two channels at 48 kHz in blocks of 128; audio keeps running on the other thread while the
    // loop below opens and destroys an editor forty times.
    auto processor = makePrepared (2, 48000.0, 128);
    const AudioThread audio (*processor);

    for (int round = 0; round < 40; ++round)
    {
        // The unique_ptr deletes each round's editor before the next one is created.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        // Let the meters' timers fire and the controls follow a program change.
        processor->setCurrentProgram (round % 5);
        // About 40 ms of message pumping per round; round % 5 cycles through all five presets.
        const auto until = juce::Time::getMillisecondCounter() + 40;
        while (juce::Time::getMillisecondCounter() < until)
            deliverPendingMessages();

        (void) editor->createComponentSnapshot (editor->getLocalBounds());
    }

    // Drains whatever the last round left queued before the processor and the audio thread are
    // destroyed.
    deliverPendingMessages();
}

//==============================================================================
namespace
{
    /** The gestures and changes a host hears of, in order: "+" begins one,
        "-" ends it, "=" is a change of value, each with the parameter's index.
    */
    struct GestureLog : juce::AudioProcessorListener
    {
        // Records only the index; the new value is ignored.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.push_back ("=" + std::to_string (index)); }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ("+" + std::to_string (index)); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ("-" + std::to_string (index)); }
        // Required by the interface; other processor changes are not logged.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        std::vector<std::string> events;
    };

    // Sends the key straight to the component without needing keyboard focus; the result is
    // whether it was handled.
    bool press (juce::Component& target, int keyCode, juce::ModifierKeys mods = {})
    {
        return target.keyPressed (juce::KeyPress (keyCode, mods, 0));
    }
}

TEST_F (Editor, KeysStepTheKnobsByAHundredthOfTheirTravel)
{
    using K = juce::KeyPress;
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);

    struct Case
    {
        size_t knob;
        float from;
        int key;
        juce::ModifierKeys mods;
        float to;
    };
    // AMOUNT and MIX step 1 per arrow, 0.1 with Shift and 10 per page, Home and End go to 0 and
    // 100, and steps stop at the ends (95 + 10 gives 100, 0 - 1 gives 0); FREQ's ends are 1500 and
    // 12000 Hz.
    const Case cases[] {
        { 1, 40.0f, K::upKey, {}, 41.0f },
        { 1, 40.0f, K::rightKey, {}, 41.0f },
        { 1, 40.0f, K::downKey, {}, 39.0f },
        { 1, 40.0f, K::leftKey, {}, 39.0f },
        { 1, 40.0f, K::upKey, shift, 40.1f },
        { 1, 40.0f, K::downKey, shift, 39.9f },
        { 1, 40.0f, K::pageUpKey, {}, 50.0f },
        { 1, 40.0f, K::pageDownKey, {}, 30.0f },
        { 1, 40.0f, K::homeKey, {}, 0.0f },
        { 1, 40.0f, K::endKey, {}, 100.0f },
        { 1, 95.0f, K::pageUpKey, {}, 100.0f },
        { 1, 0.0f, K::downKey, {}, 0.0f },
        { 2, 35.0f, K::upKey, {}, 36.0f },
        { 2, 35.0f, K::pageDownKey, {}, 25.0f },
        { 0, 3000.0f, K::homeKey, {}, 1500.0f },
        { 0, 3000.0f, K::endKey, {}, 12000.0f },
        // Where the skew makes a fine step less than 1 Hz, 1 Hz: the knob moves.
        { 0, 1500.0f, K::upKey, shift, 1501.0f },
    };
    const char* ids[] { "freq", "amount", "mix" };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (ids[c.knob]) + " from " + juce::String (c.from) + " key " + juce::String (c.key)
                      + (c.mods.isShiftDown() ? " with Shift" : ""));
        setPlain (processor, ids[c.knob], c.from);
        // Lets the slider pick up the starting value before the key is pressed.
        deliverPendingMessages();
        EXPECT_TRUE (press (editor->getKnob (c.knob).getSlider(), c.key, c.mods));
        EXPECT_NEAR (processor.apvts.getRawParameterValue (ids[c.knob])->load(), c.to, 1.0e-3f);
    }

    // FREQ's steps turn the knob as far as AMOUNT's: a hundredth of its travel each.
    auto& freq = editor->getKnob (0).getSlider();
    setPlain (processor, "freq", 3000.0f);
    deliverPendingMessages();
    // Measured as a proportion of the slider's travel: Up adds 0.01 and Page Up 0.10 more, 0.11
    // from the start.
    const auto before = freq.valueToProportionOfLength (freq.getValue());
    press (freq, K::upKey);
    EXPECT_NEAR (freq.valueToProportionOfLength (freq.getValue()) - before, 0.01, 2.0e-4);
    press (freq, K::pageUpKey);
    EXPECT_NEAR (freq.valueToProportionOfLength (freq.getValue()) - before, 0.11, 2.0e-4);

    // From one end, a hundred presses reach the other, on the parameter's grid.
    press (freq, K::homeKey);
    // From 1500 Hz, each of the hundred presses must land on a whole number of hertz, ending
    // exactly at 12000; the ASSERT stops at the first press off the grid.
    for (int i = 0; i < 100; ++i)
    {
        press (freq, K::upKey);
        const auto value = processor.apvts.getRawParameterValue ("freq")->load();
        ASSERT_EQ (value, std::round (value)) << "press " << i;
    }
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("freq")->load(), 12000.0f);

    // Return opens the value box for typing; Tab stops at the knobs, not their boxes.
    auto& amount = editor->getKnob (1);
    EXPECT_TRUE (press (amount.getSlider(), K::returnKey));
    ASSERT_NE (amount.getValueBox(), nullptr);
    EXPECT_TRUE (amount.getValueBox()->isBeingEdited());
    // Tab skips the value box because it does not want keyboard focus.
    EXPECT_FALSE (amount.getValueBox()->getWantsKeyboardFocus());

    // Keys with Ctrl or Alt, and other keys, are the host's.
    EXPECT_FALSE (press (freq, K::upKey, juce::ModifierKeys::ctrlModifier));
    EXPECT_FALSE (press (freq, K::upKey, juce::ModifierKeys::altModifier));
    EXPECT_FALSE (press (freq, 'a'));
    EXPECT_FALSE (press (freq, K::tabKey));
}

TEST_F (Editor, EachKeyPressIsOneGestureForTheHost)
{
    GestureLog log;
    // The log is attached only around the presses and removed before the check, so nothing later
    // lands in it.
    processor.addListener (&log);
    auto& mix = editor->getKnob (2).getSlider();
    // The parameter's index as text, matched against the log's entries.
    const auto index = std::to_string (processor.apvts.getParameter ("mix")->getParameterIndex());

    press (mix, juce::KeyPress::upKey);
    press (mix, juce::KeyPress::pageUpKey);
    press (mix, juce::KeyPress::homeKey);
    press (mix, juce::KeyPress::homeKey); // already there: nothing to record
    processor.removeListener (&log);

    // Three presses move the value, each one begin, change and end, so the expected log is that
    // triple repeated three times.
    const std::vector<std::string> gesture { "+" + index, "=" + index, "-" + index };
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i)
        expected.insert (expected.end(), gesture.begin(), gesture.end());

    EXPECT_EQ (log.events, expected);
}

TEST_F (Editor, TabWalksTheKnobsThenBypassThenThePresetBoxThenOversampling)
{
    // The order comes from the editor's keyboard focus traverser and covers the knobs' sliders,
    // not the knobs or their value boxes.
    const auto traverser = editor->createKeyboardFocusTraverser();
    const std::vector<juce::Component*> expected { &editor->getKnob (0).getSlider(), &editor->getKnob (1).getSlider(),
                                                   &editor->getKnob (2).getSlider(), &editor->getBypassButton(),
                                                   &editor->getPresetBox(), &editor->getOversamplingBox() };
    EXPECT_EQ (traverser->getAllComponents (editor.get()), expected);
}

TEST_F (Editor, TheScaleDrawsTheFixedLayoutLarger)
{
    for (const auto scale : { 2.0f, 1.5f })
    {
        editor->setScaleFactor (scale);
        // The transform maps the logical corner to scale times the size, while width and child
        // bounds stay at the fixed layout.
        const auto corner = juce::Point<float> (535.0f, 400.0f).transformedBy (editor->getTransform());
        EXPECT_FLOAT_EQ (corner.x, 535.0f * scale);
        EXPECT_FLOAT_EQ (corner.y, 400.0f * scale);
        EXPECT_EQ (editor->getWidth(), 535) << "the layout stays the logical one";
        EXPECT_EQ (editor->getKnob (2).getBounds(), juce::Rectangle<int> (302, 88, 122, 286));
    }

    // A wrapper's 1 is a host that named no scale: the desktop's is taken.
    const auto* saved = std::getenv ("GDK_SCALE");
    // Copies the old value, since the pointer getenv returns may not survive the setenv below.
    const std::string savedValue = saved != nullptr ? saved : "";
    setenv ("GDK_SCALE", "2", 1);
    // A factor of exactly 1 here takes GDK_SCALE, so the transform becomes 2.
    editor->setScaleFactor (1.0f);
    EXPECT_FLOAT_EQ (editor->getTransform().mat00, 2.0f);
    // Restores or removes GDK_SCALE so later tests see the environment unchanged.
    saved != nullptr ? setenv ("GDK_SCALE", savedValue.c_str(), 1) : unsetenv ("GDK_SCALE");

    // applyScale(1) sets the identity without consulting the desktop.
    editor->applyScale (1.0f);
    EXPECT_TRUE (editor->getTransform().isIdentity());
}

TEST_F (Editor, TheControlWithTheKeysShowsARingInTheThemesSecondaryColour)
{
    // Focus needs a real window that the X server has given the keys. On a
    // bare server JUCE would name missing window-manager atoms and fail.
    HostX11::internWindowManagerAtoms();
    const qel::ui::ScopedXErrorHandler errors;
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);

    // Retries for up to 3 seconds, asking for focus again every 10 ms, since the server may grant
    // it late.
    const auto until = juce::Time::getMillisecondCounter() + 3000;
    while (! peer->isFocused() && juce::Time::getMillisecondCounter() < until)
    {
        peer->grabFocus();
        deliverPendingMessages();
        juce::Thread::sleep (10);
    }

    if (! peer->isFocused())
        GTEST_SKIP() << "the X server gave the window no focus";

    const auto& theme = qel::ui::mutableTheme();

    // A point on each control's ring: left of the knob's centre in the margin,
    // the top edge of the button and of the box, away from their rounded corners.
    struct Mark
    {
        const char* what;
        juce::Component* control;
        juce::Point<int> ring;
    };
    // Knob rings are sampled 60 pixels left of the face's centre (61 in, minus 55 and 5) at its
    // centre height, 231; button and box rings on their top edge, 40 pixels in, or 32, half of the
    // 64-wide oversampling box.
    const Mark marks[] {
        { "FREQ", &editor->getKnob (0).getSlider(), { 26 + 61 - 55 - 5, 88 + 16 + 127 } },
        { "AMOUNT", &editor->getKnob (1).getSlider(), { 164 + 61 - 55 - 5, 88 + 16 + 127 } },
        { "MIX", &editor->getKnob (2).getSlider(), { 302 + 61 - 55 - 5, 88 + 16 + 127 } },
        { "BYPASS", &editor->getBypassButton(), { 433 + 40, 30 } },
        { "preset box", &editor->getPresetBox(), { 303 + 40, 32 } },
        { "oversampling box", &editor->getOversamplingBox(), { 231 + 32, 32 } },
    };

    for (const auto& focused : marks)
    {
        focused.control->grabKeyboardFocus();
        deliverPendingMessages();
        ASSERT_TRUE (focused.control->hasKeyboardFocus (false)) << focused.what;

        // Rendered at scale 1 so the marks are snapshot pixel coordinates.
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        savePng (image, "editor-focus-" + juce::String (focused.what).replaceCharacter (' ', '-') + ".png");

        for (const auto& other : marks)
        {
            const auto ring = image.getPixelAt (other.ring.x, other.ring.y);
            // Within 40 on each of red, green and blue counts as the secondary colour, allowing
            // for antialiasing and blending.
            const auto isSecondary = std::abs (ring.getGreen() - theme.secondary.getGreen()) < 40
                                     && std::abs (ring.getBlue() - theme.secondary.getBlue()) < 40
                                     && std::abs (ring.getRed() - theme.secondary.getRed()) < 40;
            // Only the focused control may show the ring; every other mark must not.
            EXPECT_EQ (isSecondary, &other == &focused) << other.what << " with the keys on " << focused.what << ": "
                                                        << ring.toDisplayString (false);
        }
    }

    // Takes the window off the desktop before the fixture destroys the editor.
    editor->removeFromDesktop();
}
