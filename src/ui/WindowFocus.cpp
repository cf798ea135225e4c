#include "WindowFocus.h"

#include "RuntimeXlib.h"
#include "ScopedXErrorHandler.h"

namespace qel::ui
{

    FocusFollowsClick::FocusFollowsClick (juce::Component& rootIn) : root (rootIn)
    {
        root.addMouseListener (this, true);
    }

    FocusFollowsClick::~FocusFollowsClick()
    {
        root.removeMouseListener (this);
    }

    bool FocusFollowsClick::takeWindowFocus (juce::Component& component)
    {
        auto* peer = component.getPeer();
        const auto& x = RuntimeXlib::get();

        if (peer == nullptr || x.openDisplay == nullptr || x.closeDisplay == nullptr || x.setInputFocus == nullptr || x.sync == nullptr)
            return false;

        // A connection of its own for one request: clicks are rare, and the
        // module keeps nothing open that a host unloading it would leak.
        auto* display = x.openDisplay (nullptr);

        if (display == nullptr)
            return false;

        const auto window = (Window) (juce::pointer_sized_uint) peer->getNativeHandle();

        {
            // A window not shown yet refuses the focus with an error, which must
            // not reach the host's handler (Xlib's default ends the process).
            const ScopedXErrorHandler errors;
            x.setInputFocus (display, window, RevertToParent, CurrentTime);
            x.sync (display, False);
        }

        x.closeDisplay (display);
        return true;
    }

    void FocusFollowsClick::mouseDown (const juce::MouseEvent& e)
    {
        follow (e.eventComponent);
    }

    void FocusFollowsClick::mouseUp (const juce::MouseEvent& e)
    {
        // A value box opens its editor on the way up, and the editor asks for the keys then.
        if (auto* box = dynamic_cast<juce::Label*> (e.eventComponent))
            follow (box->getCurrentTextEditor());
    }

    void FocusFollowsClick::follow (juce::Component* clicked)
    {
        if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
            return;

        auto* target = clicked;

        while (target != nullptr && target != &root && ! target->getWantsKeyboardFocus())
            target = target->getParentComponent();

        if (target == nullptr || ! target->getWantsKeyboardFocus() || ! target->isShowing())
            return;

        // Always, even when JUCE's own request went through: the host's toolkit
        // may answer the window manager's WM_TAKE_FOCUS for this click later
        // with the click's time, which the server then ignores.
        if (! takeWindowFocus (*target))
            return;

        target->grabKeyboardFocus();

        // JUCE gives a window that gets the focus back the control that had the
        // keys when it last lost it, even when a click has chosen another since.
        // Losing it here, with the clicked control holding the keys, makes that
        // the one given back. Not for a value box's editor, which closes when
        // it loses the keys (its knob gives them back to it instead).
        if (dynamic_cast<juce::TextEditor*> (target) == nullptr && target->hasKeyboardFocus (false))
            if (auto* peer = target->getPeer())
            {
                peer->handleFocusLoss();
                target->grabKeyboardFocus();
            }
    }

} // namespace qel::ui
