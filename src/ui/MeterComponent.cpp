/*
 * Draws a vertical peak meter for the input or output of a PeakLevels it holds by pointer, so that
 * PeakLevels must outlive the component. A timer samples the chosen atomic, maps it to a 0 to 1
 * height on a 60 dB scale, and smooths falls before repainting. paint lays the caption along the
 * bottom, then the trough and the bar, whose colour depends on the level and the kind.
 */
#include "MeterComponent.h"

#include "Theme.h"

#include <cmath>

namespace qel::ui
{

    namespace
    {
        constexpr int captionHeight = 15;
        // This is a share of the meter's height: 0.92 × 60 = 55.2, so the bar turns to the danger
        // colour above about −4.8 dB.
        constexpr float warningLevel = 0.92f;
        constexpr float cornerSize = 3.0f;
    }

    MeterComponent::MeterComponent (const PeakLevels& levelsToShow, int kindToShow, juce::String captionText)
        : source (&levelsToShow), kind (kindToShow), caption (std::move (captionText))
    {
        // 33 ms gives about thirty samples and repaints a second.
        startTimer (33);
    }

    MeterComponent::~MeterComponent()
    {
        stopTimer();
    }

    float MeterComponent::levelToScale (float peak) noexcept
    {
        // The negated test also sends NaN, zero and negative peaks to 0.
        if (! (peak > 0.0f))
            return 0.0f;

        // A peak of 0.5 is −6.02 dB and maps to 0.9. A peak of 0.001 or below is −60 dB and maps
        // to 0. Peaks above 1 clamp to 1.
        const auto decibels = juce::jmax (-60.0f, 20.0f * std::log10 (peak));
        return juce::jlimit (0.0f, 1.0f, (decibels + 60.0f) / 60.0f);
    }

    void MeterComponent::timerCallback()
    {
        const auto& field = kind == inputLevel ? source->input : source->output;
        // A relaxed load suffices because only the latest peak is shown, with no ordering against
        // other data.
        const auto target = levelToScale (field.load (std::memory_order_relaxed));

        // Instant rise, smooth fall: each tick closes a fifth of the gap.
        if (target > shownLevel)
            shownLevel = target;
        else
            shownLevel += (target - shownLevel) * 0.2f;

        repaint();
    }

    juce::Rectangle<float> MeterComponent::troughBounds (int width, int height) noexcept
    {
        const auto caption = juce::jmin (height, captionHeight);
        // A 2-pixel inset on each side, clamped so a component too small for it gives an empty
        // trough.
        return { 2.0f, 2.0f, (float) juce::jmax (0, width - 4), (float) juce::jmax (0, height - caption - 4) };
    }

    juce::Rectangle<float> MeterComponent::barBounds (int width, int height, float level) noexcept
    {
        const auto trough = troughBounds (width, height);
        const auto bottom = trough.getBottom();
        // The bar rises from the trough's bottom, so level 0.5 fills its lower half.
        const auto top = bottom - level * trough.getHeight();
        return { trough.getX(), top, trough.getWidth(), juce::jmax (0.0f, bottom - top) };
    }

    void MeterComponent::paint (juce::Graphics& g)
    {
        const auto& theme = mutableTheme();
        const auto w = getWidth();
        const auto h = getHeight();
        const auto captionStrip = juce::jmin (h, captionHeight);

        g.setColour (theme.textFaint);
        g.setFont (monoFont (theme.fontSizeXS, true));
        g.drawText (caption, juce::Rectangle<int> (0, h - captionStrip, w, captionStrip), juce::Justification::centred, true);

        g.setColour (theme.track);
        g.fillRoundedRectangle (troughBounds (w, h), cornerSize);

        const auto barColour = shownLevel > warningLevel ? theme.danger
                               : kind == inputLevel      ? theme.secondary
                                                         : theme.accent;
        g.setColour (barColour);
        g.fillRoundedRectangle (barBounds (w, h, shownLevel), cornerSize);
    }

} // namespace qel::ui
