#include "WindowFocus.h"

#include <X11/Xlib.h>

#include <dlfcn.h>

namespace qel::ui
{

    namespace
    {
        /** The Xlib calls that set the focus, from the library JUCE loads. */
        struct Xlib
        {
            Xlib()
            {
                for (const auto* name : { "libX11.so.6", "libX11.so" })
                    if ((library = dlopen (name, RTLD_LAZY | RTLD_LOCAL)) != nullptr)
                        break;

                if (library == nullptr)
                    return;

                openDisplay = reinterpret_cast<decltype (openDisplay)> (dlsym (library, "XOpenDisplay"));
                closeDisplay = reinterpret_cast<decltype (closeDisplay)> (dlsym (library, "XCloseDisplay"));
                setInputFocus = reinterpret_cast<decltype (setInputFocus)> (dlsym (library, "XSetInputFocus"));
                sync = reinterpret_cast<decltype (sync)> (dlsym (library, "XSync"));
                setErrorHandler = reinterpret_cast<decltype (setErrorHandler)> (dlsym (library, "XSetErrorHandler"));
            }

            bool complete() const
            {
                return openDisplay != nullptr && closeDisplay != nullptr && setInputFocus != nullptr && sync != nullptr && setErrorHandler != nullptr;
            }

            static const Xlib& get()
            {
                static const Xlib xlib;
                return xlib;
            }

            void* library = nullptr;
            Display* (*openDisplay) (const char*) = nullptr;
            int (*closeDisplay) (Display*) = nullptr;
            int (*setInputFocus) (Display*, Window, int, Time) = nullptr;
            int (*sync) (Display*, Bool) = nullptr;
            XErrorHandler (*setErrorHandler) (XErrorHandler) = nullptr;
        };

        int ignoreError (Display*, XErrorEvent*) { return 0; }
    }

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
        const auto& x = Xlib::get();

        if (peer == nullptr || ! x.complete())
            return false;

        // A connection of its own for one request: clicks are rare, and the
        // module keeps nothing open that a host unloading it would leak.
        auto* display = x.openDisplay (nullptr);

        if (display == nullptr)
            return false;

        const auto window = (Window) (juce::pointer_sized_uint) peer->getNativeHandle();

        // A window not shown yet refuses the focus with an error, which must not
        // reach the host's handler (Xlib's default ends the process).
        const auto previous = x.setErrorHandler (ignoreError);
        x.setInputFocus (display, window, RevertToParent, CurrentTime);
        x.sync (display, False);
        x.setErrorHandler (previous);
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
