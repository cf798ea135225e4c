#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qel::ui
{

    /** Makes the keys follow the mouse in a window embedded in a host's.

        Under openbox every click focuses the host's top-level window, and a
        GTK host answers with its own request for the focus, timed at the
        click, which may reach the server after JUCE has taken the focus for
        the clicked control. The window then loses the focus and gets it back,
        and JUCE gives the keys back to the control that held them when the
        window last lost the focus: the one clicked before. So after every
        click this takes the focus for the window with the server's current
        time (which a request timed at the click cannot undo), then gives the
        keys to the control the click meant, the nearest one from the clicked
        component up that takes keys, or the editor a value box opened, and
        makes it the one JUCE gives them back to. Nothing happens while a menu
        is open.
    */
    class FocusFollowsClick final : private juce::MouseListener
    {
    public:
        /** Watches every click in root and its children. */
        explicit FocusFollowsClick (juce::Component& root);
        ~FocusFollowsClick() override;

        /** Asks the X server to give the keys to the component's window now;
            false without a window or an X server.
        */
        static bool takeWindowFocus (juce::Component&);

    private:
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void follow (juce::Component* clicked);

        juce::Component& root;

        JUCE_DECLARE_NON_COPYABLE (FocusFollowsClick)
    };

} // namespace qel::ui
