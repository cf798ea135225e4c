/*
 * Gives JUCE's V4 look the theme's colours, draws the rotary knob itself, and adds a focus ring in
 * the secondary colour to knobs, combo boxes and buttons. The constructor copies theme colours
 * into the colour table once, while each draw method reads mutableTheme() on every call. A theme
 * change after construction therefore reaches the knob and the rings, but not the colours set
 * here. drawComboBox and drawButtonBackground let the base class paint first and stroke the ring
 * on top, so the ring is never covered.
 */
#include "QelLookAndFeel.h"

#include "Theme.h"

namespace qel::ui
{

    QelLookAndFeel::QelLookAndFeel()
    {
        const auto& theme = mutableTheme();

        setColour (juce::ResizableWindow::backgroundColourId, theme.background);
        setColour (juce::Slider::textBoxTextColourId, theme.text);
        // With a transparent outline, a slider's value box draws no frame at rest. Only the
        // editing outlines set below give it one.
        setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        setColour (juce::Label::textColourId, theme.text);
        setColour (juce::ComboBox::backgroundColourId, theme.background);
        setColour (juce::ComboBox::textColourId, theme.text);
        setColour (juce::ComboBox::outlineColourId, theme.outline);
        setColour (juce::ComboBox::arrowColourId, theme.accent);
        setColour (juce::PopupMenu::backgroundColourId, theme.panel);
        // An alpha of 0x40 is about a quarter of full opacity, so the highlighted menu row tints
        // the panel rather than covering it.
        setColour (juce::PopupMenu::highlightedBackgroundColourId, theme.accent.withAlpha ((juce::uint8) 0x40));
        setColour (juce::TextButton::buttonColourId, theme.panel);
        setColour (juce::TextButton::buttonOnColourId, theme.accent);
        setColour (juce::TextButton::textColourOffId, theme.textDim);
        // On-state text takes the background colour so that it reads against the accent fill that
        // buttonOnColourId gives the button.
        setColour (juce::TextButton::textColourOnId, theme.background);
        // This and the label's editing outline make an open value box show the same
        // secondary-colour ring as the other focused controls.
        setColour (juce::TextEditor::focusedOutlineColourId, theme.secondary);
        setColour (juce::Label::outlineWhenEditingColourId, theme.secondary);
    }

    QelLookAndFeel::~QelLookAndFeel() = default;

    void QelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float position, float startAngle, float endAngle, juce::Slider& slider)
    {
        const auto& theme = mutableTheme();

        // A 6 px margin is kept on every side, and the focus ring is drawn in it. Clamping at 0
        // keeps a tiny component from giving a negative radius. For example, 80 by 100 gives w 68,
        // h 88 and radius 34.
        const auto left = (float) x + 6.0f;
        const auto top = (float) y + 6.0f;
        const auto w = juce::jmax (0.0f, (float) width - 12.0f);
        const auto h = juce::jmax (0.0f, (float) height - 12.0f);

        const auto radius = juce::jmin (w, h) / 2.0f;
        const auto cx = left + w / 2.0f;
        const auto cy = top + h / 2.0f;
        // arcThickness is a fraction of the radius. At radius 34 and 0.16 the stroke is 5.44 wide,
        // and arcRadius 31.28 puts the stroke's outer edge exactly on the radius.
        const auto lineWidth = radius * theme.arcThickness;
        const auto arcRadius = radius - lineWidth / 2.0f;
        // position runs from 0 to 1 and is mapped linearly between the two angles, so 0.5 points
        // halfway along the sweep.
        const auto valueAngle = startAngle + position * (endAngle - startAngle);

        const juce::PathStrokeType stroke (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        juce::Path track;
        track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);
        g.setColour (theme.track);
        g.strokePath (track, stroke);

        juce::Path valueArc;
        valueArc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, startAngle, valueAngle, true);

        // A wide translucent stroke under the value arc gives it a soft halo.
        g.setColour (theme.accent.withAlpha ((juce::uint8) 0x40));
        // The halo is twice the stroke width, so it reaches half a stroke past the track's outer
        // edge. At radius 34 that is radius plus 2.72.
        g.strokePath (valueArc, juce::PathStrokeType (2.0f * lineWidth, juce::PathStrokeType::curved,
                                                      juce::PathStrokeType::rounded));
        g.setColour (theme.accent);
        g.strokePath (valueArc, stroke);

        // The body sits 1.7 strokes inside the radius, leaving a gap of 0.7 stroke inside the
        // arc's inner edge. At radius 34 that is 34 - 9.25 = 24.75.
        const auto bodyRadius = radius - 1.7f * lineWidth;
        const juce::Rectangle<float> body (cx - bodyRadius, cy - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius);
        g.setColour (theme.surface.brighter (0.1f));
        g.fillEllipse (body);
        g.setColour (theme.outline);
        g.drawEllipse (body, 1.0f);

        // The pointer is built upright from the origin, then turned and moved into place.
        juce::Path pointer;
        // The pointer runs straight up from 88% of the body radius down to about 40%. Its corner
        // radius is half its width, which fully rounds both ends.
        pointer.addRoundedRectangle (-0.32f * lineWidth, -0.88f * bodyRadius,
                                     0.64f * lineWidth, 0.55f * 0.88f * bodyRadius,
                                     0.32f * lineWidth);
        // Rotation comes before translation so that the pointer turns about its own origin. In the
        // other order it would swing around the component's corner. Angle 0 points straight up.
        pointer.applyTransform (juce::AffineTransform::rotation (valueAngle).translated (cx, cy));
        g.setColour (theme.accentBright);
        g.fillPath (pointer);

        // The focus ring, in the margin outside the value arc's halo.
        if (slider.hasKeyboardFocus (false) && radius > 0.0f)
        {
            // Stroked with width 1.5, the ring spans radius plus 3.75 to radius plus 5.25. That
            // keeps it inside the 6 px margin, and at radius 34 outside the halo's edge at radius
            // plus 2.72.
            const auto ringRadius = radius + 6.0f - focusRingWidth;
            g.setColour (theme.secondary);
            g.drawEllipse (cx - ringRadius, cy - ringRadius, 2.0f * ringRadius, 2.0f * ringRadius, focusRingWidth);
        }
    }

    void QelLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
    {
        LookAndFeel_V4::drawComboBox (g, width, height, isButtonDown, buttonX, buttonY, buttonW, buttonH, box);

        if (box.hasKeyboardFocus (false))
        {
            g.setColour (mutableTheme().secondary);
            // Insetting by half the stroke width keeps the whole ring inside the box's bounds.
            g.drawRoundedRectangle (juce::Rectangle<float> ((float) width, (float) height).reduced (focusRingWidth / 2.0f),
                                    3.0f, focusRingWidth);
        }
    }

    void QelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                               bool isMouseOverButton, bool isButtonDown)
    {
        LookAndFeel_V4::drawButtonBackground (g, button, backgroundColour, isMouseOverButton, isButtonDown);

        if (button.hasKeyboardFocus (false))
        {
            g.setColour (mutableTheme().secondary);
            // As with the combo box, the half-stroke inset keeps the ring inside the button. The
            // corner radius here is 4 instead of 3.
            g.drawRoundedRectangle (button.getLocalBounds().toFloat().reduced (focusRingWidth / 2.0f), 4.0f, focusRingWidth);
        }
    }

} // namespace qel::ui
