#include "PresetBox.h"

namespace qel::ui
{

    void PresetBox::show (int itemId, const juce::String& text)
    {
        shownItemId = itemId;

        if (itemId == 0)
            setSelectedId (0, juce::dontSendNotification);
        else if (getText() != text)
            setText (text, juce::dontSendNotification); // selects the item when text is its name
    }

    void PresetBox::pick (int itemId)
    {
        if (itemId != 0 && onItemPicked != nullptr)
            onItemPicked (itemId);
    }

    void PresetBox::showPopup()
    {
        auto menu = *getRootMenu();

        for (juce::PopupMenu::MenuItemIterator iterator (menu, true); iterator.next();)
            iterator.getItem().isTicked = iterator.getItem().itemID != 0 && iterator.getItem().itemID == shownItemId;

        menu.setLookAndFeel (&getLookAndFeel());

        const auto options = juce::PopupMenu::Options().withTargetComponent (this).withItemThatMustBeVisible (shownItemId).withMinimumWidth (getWidth()).withMaximumNumColumns (1).withStandardItemHeight (getHeight());

        // The base class would select the result, which reports nothing when it
        // is already selected: the pick goes straight to the owner instead.
        menu.showMenuAsync (options, [safe = juce::Component::SafePointer<PresetBox> (this)] (int result)
                            {
        if (safe == nullptr)
            return;

        safe->hidePopup();
        safe->pick (result); });
    }

} // namespace qel::ui
