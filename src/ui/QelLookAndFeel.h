#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qel::ui
{

    /** The plug-in's look: JUCE's V4 drawing in the theme's colours, and rotary
        sliders drawn as a thick arc track with a haloed value arc, a round body
        and a rounded pointer.

        Every control that takes the keys shows it with a ring in the theme's
        secondary colour: around the knob, the preset box and the button, and
        around a value box open for typing.

        The colour table is a snapshot of the theme taken at construction; the
        drawing reads the theme afresh each time.
    */
    class QelLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        QelLookAndFeel();
        ~QelLookAndFeel() override;

        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                               float sliderPosProportional, float rotaryStartAngle,
                               float rotaryEndAngle, juce::Slider&) override;

        void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                           int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool isMouseOverButton, bool isButtonDown) override;

        /** The width of the focus ring's stroke, in the window's logical pixels. */
        static constexpr float focusRingWidth = 1.5f;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelLookAndFeel)
    };

} // namespace qel::ui
