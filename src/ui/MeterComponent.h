#pragma once

#include "model/PeakLevels.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qel::ui
{

    /** A slim vertical level meter with a caption beneath it.

        Polls one of the processor's peak levels every 33 ms, shows it on a 60 dB
        scale, rises at once and falls by a fifth of the gap per tick, and turns
        to the warning colour above 0.92 of the scale (about -4.8 dBFS).
    */
    class MeterComponent : public juce::Component,
                           public juce::Timer
    {
    public:
        enum Kind
        {
            inputLevel = 0,
            outputLevel = 1
        };

        /** Keeps the address of source, which must outlive the meter. Starts
            polling at once.
        */
        MeterComponent (const PeakLevels& source, int kind, juce::String caption);
        ~MeterComponent() override;

        void paint (juce::Graphics&) override;
        void timerCallback() override;

        /** The level on screen, 0 to 1 on the 60 dB scale. */
        float getShownLevel() const noexcept { return shownLevel; }

        /** Maps a linear peak to the 0 to 1 scale: -60 dBFS and below (or not a
            number) is 0, 0 dBFS and above is 1.
        */
        static float levelToScale (float peak) noexcept;

        /** The trough and bar rectangles for a component of the given size. */
        static juce::Rectangle<float> troughBounds (int width, int height) noexcept;
        static juce::Rectangle<float> barBounds (int width, int height, float level) noexcept;

    private:
        const PeakLevels* source;
        int kind;
        juce::String caption;
        float shownLevel = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterComponent)
    };

} // namespace qel::ui
