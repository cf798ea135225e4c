#include "LabeledKnob.h"

#include "Theme.h"

namespace qel::ui
{

    namespace
    {
        constexpr int captionHeight = 16;
    }

    //==============================================================================
    KnobSlider::KnobSlider()
    {
        setWantsKeyboardFocus (true);
        listenToValueBox();
    }

    std::optional<double> KnobSlider::valueAfterKey (const juce::KeyPress& key)
    {
        const auto mods = key.getModifiers();

        if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
            return std::nullopt;

        const auto code = key.getKeyCode();

        if (code == juce::KeyPress::homeKey)
            return getMinimum();

        if (code == juce::KeyPress::endKey)
            return getMaximum();

        const auto steps = [code]
        {
            if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
                return 1;
            if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
                return -1;
            if (code == juce::KeyPress::pageUpKey)
                return 10;
            if (code == juce::KeyPress::pageDownKey)
                return -10;
            return 0;
        }();

        if (steps == 0)
            return std::nullopt;

        // Steps land on a grid of the travel, so a hundred from one end reach
        // the other whatever rounding to the parameter's units left behind; a
        // value off the grid (typed, automated) moves by whole steps from itself.
        const auto unit = stepOfTravel * (mods.isShiftDown() ? 0.1 : 1.0);
        const auto current = getValue();
        const auto onGrid = valueToProportionOfLength (current) / unit;
        const auto from = std::abs (onGrid - std::round (onGrid)) < 0.1 ? std::round (onGrid) : onGrid;
        const auto position = juce::jlimit (0.0, 1.0, (from + steps) * unit);
        auto value = proportionOfLengthToValue (position);

        // On the parameter's own grid; where the skew makes a fine step smaller
        // than one unit of it, one unit, so the knob always moves.
        if (const auto interval = getInterval(); interval > 0.0)
        {
            value = getMinimum() + interval * std::round ((value - getMinimum()) / interval);

            if (std::abs (value - current) < interval * 0.5)
                value = current + (steps > 0 ? interval : -interval);
        }

        return juce::jlimit (getMinimum(), getMaximum(), value);
    }

    bool KnobSlider::keyPressed (const juce::KeyPress& key)
    {
        // Return opens the value box for typing, as a click on it does.
        if (key == juce::KeyPress::returnKey && isTextBoxEditable())
        {
            showTextBox();
            return true;
        }

        const auto value = valueAfterKey (key);

        if (! value.has_value())
            return false;

        if (! juce::exactlyEqual (*value, getValue()))
        {
            // One press, one gesture: the attachment begins and ends it around the change.
            const ScopedDragNotification gesture (*this);
            setValue (*value, juce::sendNotificationSync);
        }

        return true;
    }

    void KnobSlider::focusGained (FocusChangeType cause)
    {
        repaint(); // the focus mark

        // The window regaining the focus gives the keys to the knob while its
        // value box is open for typing: they belong to the box.
        if (cause == focusChangedDirectly)
            for (auto* child : getChildren())
                if (auto* box = dynamic_cast<juce::Label*> (child))
                    if (auto* editor = box->getCurrentTextEditor(); editor != nullptr && editor->isShowing())
                        editor->grabKeyboardFocus();
    }

    void KnobSlider::focusLost (FocusChangeType)
    {
        repaint();
    }

    void KnobSlider::lookAndFeelChanged()
    {
        // The slider builds a new value box for a new look-and-feel.
        juce::Slider::lookAndFeelChanged();
        listenToValueBox();
    }

    void KnobSlider::listenToValueBox()
    {
        // The box opens with a click or with Return on the knob; Tab stops at
        // the knob alone.
        for (auto* child : getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (child))
            {
                box->addListener (this);
                box->setWantsKeyboardFocus (false);
            }
    }

    void KnobSlider::editorHidden (juce::Label*, juce::TextEditor& editor)
    {
        // Return or Escape in the value box gives the keys back to the knob, so
        // Up and Down go on working; a box closed by a click elsewhere leaves
        // the keys where that click put them.
        if (editor.hasKeyboardFocus (true))
            grabKeyboardFocus();
    }

    //==============================================================================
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

    juce::Label* LabeledKnob::getValueBox() const noexcept
    {
        for (auto* child : slider.getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (child))
                return box;

        return nullptr;
    }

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
