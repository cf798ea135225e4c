#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qel::ui
{

    /** A combo box for presets that reports every pick, also of the item it
        already shows (a plain ComboBox reports only changes of selection), and
        shows what its owner tells it: an item's name, that name with a mark, or
        a dimmed placeholder.
    */
    class PresetBox : public juce::ComboBox
    {
    public:
        PresetBox() = default;

        /** Called on the message thread with the item's id whenever the user
            picks an item, from the menu or with the keys.
        */
        std::function<void (int itemId)> onItemPicked;

        /** Shows text for itemId, which the menu ticks; with itemId 0 it shows
            the text set by setTextWhenNothingSelected, dimmed.
        */
        void show (int itemId, const juce::String& text);

        /** The item the menu ticks, or 0. */
        int getShownItem() const noexcept { return shownItemId; }

        /** What the menu does when the user picks itemId. */
        void pick (int itemId);

        void showPopup() override;

    private:
        int shownItemId = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBox)
    };

} // namespace qel::ui
