#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace qel::ui
{

    /** A rotary knob bound to one parameter, with a caption above it and an
        editable value box below it. Its face is drawn by the look-and-feel of
        the window it sits in.
    */
    class LabeledKnob : public juce::Component
    {
    public:
        /** Binds the knob to parameterId of the tree; an unknown id leaves it
            unbound but working.
        */
        LabeledKnob (juce::AudioProcessorValueTreeState& parameters,
                     const juce::String& parameterId,
                     const juce::String& caption);
        ~LabeledKnob() override;

        void lookAndFeelChanged() override;
        void resized() override;

        /** The knob itself, for the window's tests and layout checks. */
        juce::Slider& getSlider() noexcept { return slider; }
        juce::Label& getLabel() noexcept { return label; }

    private:
        void applyCaptionStyle();

        juce::Slider slider;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledKnob)
    };

} // namespace qel::ui
