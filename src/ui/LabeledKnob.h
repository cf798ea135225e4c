#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace qel::ui
{

    /** A rotary slider that takes the keys: Up and Right raise it by one step,
        Down and Left lower it, Shift makes the step a tenth as big, Page Up and
        Page Down move ten steps, Home and End go to the ends, Return opens the
        value box for typing. A step is a
        hundredth of the knob's travel, so on a linear 0 to 100 % range it is 1 %,
        and on a skewed range it turns the knob as far as on a linear one. Each
        key press is one gesture for the host, so an automation pass records it.
    */
    class KnobSlider : public juce::Slider,
                       private juce::Label::Listener
    {
    public:
        KnobSlider();

        /** The share of the knob's travel that one press of Up moves it. */
        static constexpr double stepOfTravel = 0.01;

        /** The value a key press takes the knob to from its current value, or
            nothing for a key the knob leaves to others.
        */
        std::optional<double> valueAfterKey (const juce::KeyPress&);

        bool keyPressed (const juce::KeyPress&) override;
        void focusGained (FocusChangeType) override;
        void focusLost (FocusChangeType) override;
        void lookAndFeelChanged() override;

    private:
        void listenToValueBox();
        void labelTextChanged (juce::Label*) override {}
        void editorHidden (juce::Label*, juce::TextEditor&) override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSlider)
    };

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
        KnobSlider& getSlider() noexcept { return slider; }
        juce::Label& getLabel() noexcept { return label; }

        /** The value box below the knob. */
        juce::Label* getValueBox() const noexcept;

    private:
        void applyCaptionStyle();

        KnobSlider slider;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledKnob)
    };

} // namespace qel::ui
