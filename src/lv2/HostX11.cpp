#include "HostX11.h"

#include "ui/RuntimeXlib.h"

#include <dlfcn.h>

#include <algorithm>
#include <iterator>
#include <optional>

namespace HostX11
{
    using qel::ui::RuntimeXlib;

    void internWindowManagerAtoms()
    {
        const auto& x = RuntimeXlib::get();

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
        const auto& x = RuntimeXlib::get();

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
        const auto& x = RuntimeXlib::get();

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

    namespace
    {
        /** Qt's device pixels per unit on its primary screen, when the process
            runs a Qt GUI: Qt's own sum of however it was told a scale
            (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS, the screen's DPI where
            Qt follows it: Qt 6 by default, Qt 5 with
            QT_AUTO_SCREEN_SCALE_FACTOR or the application's attribute), by
            which Qt sizes the windows it embeds. Read through
            QGuiApplication::primaryScreen() and QScreen::devicePixelRatio(),
            whose symbols Qt 5 and Qt 6 share.
        */
        std::optional<float> qtScale()
        {
            using PrimaryScreen = void* (*) ();
            using DevicePixelRatio = double (*) (const void*);
            const auto primaryScreen = reinterpret_cast<PrimaryScreen> (dlsym (RTLD_DEFAULT, "_ZN15QGuiApplication13primaryScreenEv"));
            const auto ratioOf = reinterpret_cast<DevicePixelRatio> (dlsym (RTLD_DEFAULT, "_ZNK7QScreen16devicePixelRatioEv"));

            if (primaryScreen == nullptr || ratioOf == nullptr)
                return std::nullopt;

            // None before the application exists, or without a screen.
            const auto* screen = primaryScreen();

            if (screen == nullptr)
                return std::nullopt;

            const auto ratio = ratioOf (screen);

            if (! (ratio >= 0.5 && ratio <= 8.0))
                return std::nullopt;

            return (float) ratio;
        }

        /** GTK 3's window scale, when the process runs a GTK 3 GUI. */
        std::optional<float> gtkScale()
        {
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

            return std::nullopt;
        }
    }

    float qtHostScale() { return qtScale().value_or (1.0f); }

    float hostToolkitScale()
    {
        // The host's own toolkit is in the process's global scope; one a
        // plug-in's module loaded on its own is not looked at. Qt first: a Qt
        // host may also have GTK loaded (Qtractor has GTK 2, for other
        // plug-ins' windows), but its own windows are in Qt's units.
        if (const auto qt = qtScale())
            return *qt;

        return gtkScale().value_or (1.0f);
    }
}
