#include "HostX11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <algorithm>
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
            setWMNormalHints = reinterpret_cast<decltype (setWMNormalHints)> (dlsym (library, "XSetWMNormalHints"));
            getGeometry = reinterpret_cast<decltype (getGeometry)> (dlsym (library, "XGetGeometry"));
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
        void (*setWMNormalHints) (Display*, Window, XSizeHints*) = nullptr;
        Status (*getGeometry) (Display*, Drawable, Window*, int*, int*, unsigned int*, unsigned int*, unsigned int*,
                               unsigned int*) = nullptr;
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

    void setMinimumSize (unsigned long window, int width, int height)
    {
        const auto& x = Xlib::get();

        if (x.openDisplay == nullptr || x.closeDisplay == nullptr || x.setWMNormalHints == nullptr || window == 0)
            return;

        if (auto* display = x.openDisplay (nullptr))
        {
            XSizeHints hints {};
            hints.flags = PMinSize | PBaseSize;
            hints.min_width = hints.base_width = width;
            hints.min_height = hints.base_height = height;
            x.setWMNormalHints (display, (Window) window, &hints);
            x.closeDisplay (display);
        }
    }

    std::pair<int, int> windowSize (unsigned long window)
    {
        const auto& x = Xlib::get();

        if (x.openDisplay == nullptr || x.closeDisplay == nullptr || x.getGeometry == nullptr || window == 0)
            return { 0, 0 };

        std::pair<int, int> size { 0, 0 };

        if (auto* display = x.openDisplay (nullptr))
        {
            Window root = 0;
            int left = 0, top = 0;
            unsigned int width = 0, height = 0, border = 0, depth = 0;

            if (x.getGeometry (display, (Window) window, &root, &left, &top, &width, &height, &border, &depth) != 0)
                size = { (int) width, (int) height };

            x.closeDisplay (display);
        }

        return size;
    }

    float hostToolkitScale()
    {
        // The host's own toolkit, if it has one, is in the process's global
        // scope; a plug-in's module loaded on its own is not looked at. (Qt 5
        // hosts are left at 1: suil's Qt embedding takes the window's own size
        // in pixels.)
        using GetDefault = void* (*) ();
        using GetMonitor = void* (*) (void*, int);
        using GetScale = int (*) (void*);
        const auto displayOf = reinterpret_cast<GetDefault> (dlsym (RTLD_DEFAULT, "gdk_display_get_default"));
        const auto monitorOf = reinterpret_cast<GetMonitor> (dlsym (RTLD_DEFAULT, "gdk_display_get_monitor"));
        const auto scaleOf = reinterpret_cast<GetScale> (dlsym (RTLD_DEFAULT, "gdk_monitor_get_scale_factor"));

        if (displayOf != nullptr && monitorOf != nullptr && scaleOf != nullptr)
            if (auto* display = displayOf())
                if (auto* monitor = monitorOf (display, 0))
                    return (float) std::max (1, scaleOf (monitor));

        return 1.0f;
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
