#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qel::ui
{

    /** The plug-in's look: JUCE's V4 drawing in the theme's colours, and rotary
        sliders drawn as a thick arc track with a haloed value arc, a round body
        and a rounded pointer.

        The colour table is a snapshot of the theme taken at construction; the
        knob drawing reads the theme afresh each time.
    */
    class QelLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        QelLookAndFeel();
        ~QelLookAndFeel() override;

        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                               float sliderPosProportional, float rotaryStartAngle,
                               float rotaryEndAngle, juce::Slider&) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelLookAndFeel)
    };

} // namespace qel::ui
