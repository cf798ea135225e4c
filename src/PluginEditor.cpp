/*
 * Builds the plug-in window from the processor's parameter tree and lays it out. The knobs, the
 * bypass button and the oversampling box are bound to parameters through attachments. The preset
 * box is filled from the factory presets and driven by hand: picking an item sets the processor's
 * program, then refreshes the box. A 10 Hz timer refreshes the box too, so that program and value
 * changes made elsewhere show up. The host's scale requests pass through setScaleFactor, which
 * swaps 1 for the desktop's scale before applyScale.
 */
#include "PluginEditor.h"

#include "Presets.h"
#include "model/ParameterTable.h"
#include "ProgramStatus.h"
#include "ui/DesktopScale.h"
#include "ui/Theme.h"

namespace
{
    struct KnobSpec
    {
        const char* parameterId;
        const char* caption;
    };

    // Knob i is bound to entry i here, and resized places the knobs left to right in this same
    // order.
    constexpr std::array<KnobSpec, 3> knobSpecs { { { "freq", "FREQ" }, { "amount", "AMOUNT" }, { "mix", "MIX" } } };
}

//==============================================================================
GlimraEditor::GlimraEditor (GlimraProcessor& p)
    : AudioProcessorEditor (p),
      processorRef (p),
      inputMeter (p.levels, qel::ui::MeterComponent::inputLevel, "IN"),
      outputMeter (p.levels, qel::ui::MeterComponent::outputLevel, "OUT")
{
    setLookAndFeel (&lookAndFeel);

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        knobs[i] = std::make_unique<qel::ui::LabeledKnob> (processorRef.apvts, knobSpecs[i].parameterId, knobSpecs[i].caption);
        addAndMakeVisible (*knobs[i]);
    }

    addAndMakeVisible (presetBox);
    presetBox.clear();

    const auto& presets = Presets::getFactoryPresets();

    // Preset i gets item id i + 1, because a ComboBox id of 0 means nothing is selected;
    // onItemPicked subtracts the 1 again.
    for (size_t i = 0; i < presets.size(); ++i)
        presetBox.addItem (presets[i].name, (int) i + 1);

    presetBox.setTextWhenNothingSelected (ProgramStatus::placeholder);
    presetBox.onItemPicked = [this] (int itemId)
    {
        // setCurrentProgram ignores indexes out of range, so an id of 0 (giving -1) leaves the
        // program as it was.
        processorRef.setCurrentProgram (itemId - 1);
        updatePresetBox();
    };
    // Keys and the wheel step the selection; each step is a pick.
    presetBox.onChange = [this]
    { presetBox.pick (presetBox.getSelectedId()); };
    // Shows the current program at once instead of after the first timer tick, 100 ms later.
    updatePresetBox();
    startTimerHz (10);

    bypassButton.setClickingTogglesState (true);
    addAndMakeVisible (bypassButton);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processorRef.apvts, "bypass", bypassButton);

    // The choices in the control's order, so that item i + 1 is choice i.
    for (size_t i = 0; i < Params::oversampling.choices.size(); ++i)
        oversamplingBox.addItem (Params::oversampling.choices[i], (int) i + 1);

    oversamplingBox.setTitle (Params::oversampling.name);
    oversamplingBox.setTooltip ("Runs the saturator at 2, 4 or 8 times the rate: cleaner harmonics, more CPU, a little latency");
    addAndMakeVisible (oversamplingBox);
    oversamplingAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        processorRef.apvts, Params::oversampling.id, oversamplingBox);

    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);

    // Tab walks the controls left to right, then the header.
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i]->setExplicitFocusOrder ((int) i + 1);

    bypassButton.setExplicitFocusOrder (4);
    presetBox.setExplicitFocusOrder (5);
    oversamplingBox.setExplicitFocusOrder (6);

    // Sized last, so the resized call this triggers finds every child already made.
    setSize (535, 400);
}

GlimraEditor::~GlimraEditor()
{
    // Stopped first, so that no tick reaches updatePresetBox while the editor is being torn down.
    stopTimer();
    // The children go after this body and the look-and-feel member after them, so only the
    // editor's own pointer needs clearing here.
    setLookAndFeel (nullptr);
}

//==============================================================================
void GlimraEditor::setScaleFactor (float newScale)
{
    // A host asking for 1 gets the desktop's scale, such as 1.5; a host asking for 2 gets exactly
    // 2.
    applyScale (juce::approximatelyEqual (newScale, 1.0f) ? qel::ui::desktopScale() : newScale);
}

void GlimraEditor::applyScale (float scale)
{
    AudioProcessorEditor::setScaleFactor (scale);
}

//==============================================================================
void GlimraEditor::updatePresetBox()
{
    const auto program = processorRef.getChosenProgram();
    // A chosen program of -1 (none yet) becomes id 0, which no item has.
    presetBox.show (program + 1, ProgramStatus::boxText (processorRef.apvts, program));
}

void GlimraEditor::timerCallback()
{
    updatePresetBox();
}

//==============================================================================
void GlimraEditor::paint (juce::Graphics& g)
{
    const auto& theme = qel::ui::mutableTheme();
    const auto width = (float) getWidth();

    g.fillAll (theme.background);

    // A soft amber glow behind the header, fading out 170 px from its centre.
    g.setGradientFill (juce::ColourGradient (theme.accent.withAlpha ((juce::uint8) 0x1f), width * 0.5f, 150.0f,
                                             theme.background.withAlpha ((juce::uint8) 0), width * 0.5f, 320.0f,
                                             true));
    g.fillRect (getLocalBounds());

    g.setColour (theme.accent);
    g.setFont (qel::ui::monoFont (theme.fontSizeXS + 1.0f, true));
    g.drawText ("QEL", juce::Rectangle<float> (20.0f, 16.0f, 60.0f, 14.0f), juce::Justification::left, true);

    g.setColour (theme.text);
    g.setFont (qel::ui::sansFont (theme.fontSizeXL, true));
    g.drawText ("GLIMRA", juce::Rectangle<float> (20.0f, 28.0f, 360.0f, 30.0f), juce::Justification::left, true);

    g.setColour (theme.textFaint);
    g.setFont (qel::ui::sansFont (theme.fontSizeXS + 1.0f, false));
    g.drawText ("Harmonic exciter", juce::Rectangle<float> (20.0f, 58.0f, 360.0f, 16.0f), juce::Justification::left, true);

    // The oversampling box's caption, above it, as the knobs' captions are.
    g.setFont (qel::ui::monoFont (theme.fontSizeXS, true));
    // The caption uses the box's x and width, widened by 12 px on each side, on a 14 px row at y
    // 16.
    g.drawText ("OVERSAMPLING", oversamplingBox.getBounds().toFloat().withY (16.0f).withHeight (14.0f).expanded (12.0f, 0.0f),
                juce::Justification::centred, false);
}

void GlimraEditor::resized()
{
    // At 535 x 400 this leaves a 499 x 364 area; the 56 px header keeps its left 180 px for the
    // title drawn in paint.
    auto content = getLocalBounds().reduced (18);

    auto header = content.removeFromTop (56);
    header.removeFromLeft (180);
    bypassButton.setBounds (header.removeFromRight (88).reduced (4, 12));
    presetBox.setBounds (header.removeFromRight (130).reduced (4, 14));
    oversamplingBox.setBounds (header.removeFromRight (72).reduced (4, 14));

    content.removeFromTop (6);

    // 423 px remain after the 76 px meter column and 8 px gap are taken. Each meter is then 32 - 8
    // = 24 px wide.
    auto meters = content.removeFromRight (76).reduced (6, 10);
    inputMeter.setBounds (meters.removeFromLeft (meters.getWidth() / 2).reduced (4, 0));
    outputMeter.setBounds (meters.reduced (4, 0));

    content.removeFromRight (8);

    // 415 / 3 gives 138 px per knob, which leaves 1 px unused on the right.
    const auto sliceWidth = content.getWidth() / 3;

    for (auto& knob : knobs)
        knob->setBounds (content.removeFromLeft (sliceWidth).reduced (8));
}
