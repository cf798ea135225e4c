#include "HostX11.h"

#include <X11/Xlib.h>

#include <dlfcn.h>

#include <iterator>

namespace
{
    /** The few Xlib functions the window calls itself, from the library JUCE loads. */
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
            internAtoms = reinterpret_cast<decltype (internAtoms)> (dlsym (library, "XInternAtoms"));
            setErrorHandler = reinterpret_cast<decltype (setErrorHandler)> (dlsym (library, "XSetErrorHandler"));
            setIOErrorHandler = reinterpret_cast<decltype (setIOErrorHandler)> (dlsym (library, "XSetIOErrorHandler"));
        }

        // Stays loaded: JUCE holds the same library, and handlers may point into it.
        static const Xlib& get()
        {
            static const Xlib xlib;
            return xlib;
        }

        void* library = nullptr;
        Display* (*openDisplay) (const char*) = nullptr;
        int (*closeDisplay) (Display*) = nullptr;
        Status (*internAtoms) (Display*, char**, int, Bool, Atom*) = nullptr;
        XErrorHandler (*setErrorHandler) (XErrorHandler) = nullptr;
        XIOErrorHandler (*setIOErrorHandler) (XIOErrorHandler) = nullptr;
    };

    int ignoreError (Display*, XErrorEvent*) { return 0; }
}

namespace HostX11
{
    void internWindowManagerAtoms()
    {
        const auto& x = Xlib::get();

        if (x.openDisplay == nullptr || x.closeDisplay == nullptr || x.internAtoms == nullptr)
            return;

        // The names JUCE's window system asks for only if they exist.
        static const char* const names[] {
            "WM_PROTOCOLS",
            "WM_TAKE_FOCUS",
            "WM_DELETE_WINDOW",
            "_NET_WM_PING",
            "WM_CHANGE_STATE",
            "WM_STATE",
            "_NET_WM_WINDOW_TYPE",
            "_NET_WM_WINDOW_TYPE_NORMAL",
            "_NET_WM_WINDOW_TYPE_COMBO",
            "_NET_WM_STATE",
            "_NET_WM_STATE_HIDDEN",
            "_NET_WM_STATE_SKIP_TASKBAR",
            "_NET_WM_STATE_ABOVE",
        };

        if (auto* display = x.openDisplay (nullptr))
        {
            Atom atoms[std::size (names)];
            x.internAtoms (display, const_cast<char**> (names), (int) std::size (names), False, atoms);
            x.closeDisplay (display);
        }
    }

    ScopedErrorHandler::ScopedErrorHandler()
    {
        const auto& x = Xlib::get();

        if (x.setErrorHandler != nullptr && x.setIOErrorHandler != nullptr)
        {
            previous = reinterpret_cast<void*> (x.setErrorHandler (ignoreError));
            // The IO handler stays what it is; it is read so it can be put back
            // if JUCE replaces it meanwhile.
            auto current = x.setIOErrorHandler (nullptr);
            x.setIOErrorHandler (current);
            previousIO = reinterpret_cast<void*> (current);
        }
    }

    ScopedErrorHandler::~ScopedErrorHandler()
    {
        const auto& x = Xlib::get();

        if (x.setErrorHandler != nullptr && x.setIOErrorHandler != nullptr)
        {
            x.setErrorHandler (reinterpret_cast<XErrorHandler> (previous));
            x.setIOErrorHandler (reinterpret_cast<XIOErrorHandler> (previousIO));
        }
    }
}
