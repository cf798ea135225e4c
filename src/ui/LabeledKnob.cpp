#include "LabeledKnob.h"

#include "Theme.h"

namespace qel::ui
{

    namespace
    {
        constexpr int captionHeight = 16;
    }

    LabeledKnob::LabeledKnob (juce::AudioProcessorValueTreeState& parameters,
                              const juce::String& parameterId,
                              const juce::String& caption)
    {
        // The value box is built now, before the knob has a parent whose
        // look-and-feel it could ask, so it gets the palette's colours here.
        const auto& theme = mutableTheme();
        slider.setColour (juce::Slider::textBoxTextColourId, theme.text);
        slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);

        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 16);
        addAndMakeVisible (slider);

        label.setText (caption, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        applyCaptionStyle();
        addAndMakeVisible (label);

        if (parameters.getParameter (parameterId) != nullptr)
            attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, parameterId, slider);
    }

    LabeledKnob::~LabeledKnob() = default;

    void LabeledKnob::lookAndFeelChanged()
    {
        applyCaptionStyle();
    }

    void LabeledKnob::applyCaptionStyle()
    {
        const auto& theme = mutableTheme();
        label.setFont (monoFont (theme.fontSizeM, true));
        label.setColour (juce::Label::textColourId, theme.textDim);
    }

    void LabeledKnob::resized()
    {
        auto area = getLocalBounds();
        label.setBounds (area.removeFromTop (juce::jmin (captionHeight, area.getHeight())));
        slider.setBounds (area);
    }

} // namespace qel::ui
