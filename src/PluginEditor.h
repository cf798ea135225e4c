#pragma once

#include "PluginProcessor.h"
#include "ui/LabeledKnob.h"
#include "ui/MeterComponent.h"
#include "ui/PresetBox.h"
#include "ui/QelLookAndFeel.h"
#include "ui/WindowFocus.h"

#include <array>
#include <memory>

//==============================================================================
/** The plug-in window: a fixed 535 x 400 panel with the header (title,
    oversampling and preset selectors, bypass), the FREQ, AMOUNT and MIX knobs
    and the IN and OUT meters.
*/
class GlimraEditor : public juce::AudioProcessorEditor,
                     private juce::Timer
{
public:
    explicit GlimraEditor (GlimraProcessor&);
    ~GlimraEditor() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The scale the host asks for. JUCE's VST3 wrapper passes 1 both when the
        host names 1 and when it names none, so 1 takes the desktop's scale
        (see ui/DesktopScale.h), as GTK and Qt hosts draw themselves.
    */
    void setScaleFactor (float newScale) override;

    /** Draws the fixed layout at exactly this scale, 1 included (the LV2 UI,
        whose host tells it the scale or leaves it to the desktop).
    */
    void applyScale (float scale);

    //==============================================================================
    // Children, for tests that drive the window as a user would.
    qel::ui::LabeledKnob& getKnob (size_t index) noexcept { return *knobs[index]; }
    qel::ui::PresetBox& getPresetBox() noexcept { return presetBox; }
    juce::TextButton& getBypassButton() noexcept { return bypassButton; }
    juce::ComboBox& getOversamplingBox() noexcept { return oversamplingBox; }
    qel::ui::MeterComponent& getInputMeter() noexcept { return inputMeter; }
    qel::ui::MeterComponent& getOutputMeter() noexcept { return outputMeter; }

    /** Brings the preset box up to date with the processor's program and
        values; runs on a timer, as hosts change both from any thread.
    */
    void updatePresetBox();

private:
    void timerCallback() override;

    // The look-and-feel comes first so that it outlives every child drawing
    // with it; each attachment comes after the control it binds.
    GlimraProcessor& processorRef;
    qel::ui::QelLookAndFeel lookAndFeel;
    std::array<std::unique_ptr<qel::ui::LabeledKnob>, 3> knobs;
    qel::ui::PresetBox presetBox;
    juce::TextButton bypassButton { "BYPASS" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    juce::ComboBox oversamplingBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> oversamplingAttachment;
    qel::ui::MeterComponent inputMeter;
    qel::ui::MeterComponent outputMeter;
    qel::ui::FocusFollowsClick focusFollowsClick { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlimraEditor)
};
