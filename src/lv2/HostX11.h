#pragma once

/** What the window owes the X11 host it lives in.

    Xlib has one error handler for the whole process, and the host's (Xlib's
    default exits the process) is the one that must be in place whenever the
    host's own code runs. JUCE installs a handler that ignores errors when it
    opens its display and keeps it while it lives. So the window's entry
    points each run under a qel::ui::ScopedXErrorHandler, and the host's handler is back
    the moment control returns to it. JUCE talks to the server on its own
    connection, and only from those entry points, so every error of its
    requests arrives while its handler is in place.

    libX11 is found at run time, as JUCE finds it: the module links no X
    library.
*/
#include <utility>

namespace HostX11
{
    /** Creates on the server the window-manager atoms that JUCE looks up but
        does not create. On a server where no window manager has run they do
        not exist yet, and JUCE would name the missing atom (None) in the
        requests that set the window's protocols and type, which fail.
        Call before JUCE opens its display; does nothing without a display.
    */
    void internWindowManagerAtoms();

    /** Tells the host through the window's size hints (WM_NORMAL_HINTS) the
        smallest size that shows the whole window, which is its size: hosts
        that embed through suil make that the least they give it. No maximum:
        a window whose least and largest sizes are one size is one that can
        never follow the host's scale, and lv2lint warns of it.
    */
    void setMinimumSize (unsigned long window, int width, int height);

    /** A window's size in the X server's pixels, or {0, 0}. */
    std::pair<int, int> windowSize (unsigned long window);

    /** How many of the X server's pixels the host's toolkit draws for each of
        its own: Qt's device pixel ratio (Qt 5 or 6), GTK 3's window scale,
        1 for others.
        Hosts that embed through suil take the sizes a window tells them in
        their toolkit's units. Call on the host's UI thread.
    */
    float hostToolkitScale();

    /** Qt's device pixel ratio when the host is a Qt application, else 1.
        Qt CLAP hosts (Qtractor 0.9 and 1.5) take a CLAP window's size in Qt's
        units too, though CLAP gives X11 sizes in the server's pixels.
    */
    float qtHostScale();
}
