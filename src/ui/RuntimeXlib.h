#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qel::ui
{

    /** The Xlib functions the window calls itself, from the library JUCE
        loads at run time: the plug-in links no X library. A function is null
        when the library, or that function, is missing; callers check the ones
        they use. The library stays loaded, as JUCE holds it too and error
        handlers may point into it.
    */
    struct RuntimeXlib
    {
        static const RuntimeXlib& get();

        Display* (*openDisplay) (const char*) = nullptr;
        int (*closeDisplay) (Display*) = nullptr;
        int (*sync) (Display*, Bool) = nullptr;
        int (*defaultScreen) (Display*) = nullptr;
        int (*free) (void*) = nullptr;
        Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
        Status (*internAtoms) (Display*, char**, int, Bool, Atom*) = nullptr;
        Window (*getSelectionOwner) (Display*, Atom) = nullptr;
        int (*getWindowProperty) (Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                                  unsigned long*, unsigned char**) = nullptr;
        char* (*resourceManagerString) (Display*) = nullptr;
        int (*setInputFocus) (Display*, Window, int, Time) = nullptr;
        void (*setWMNormalHints) (Display*, Window, XSizeHints*) = nullptr;
        Status (*getGeometry) (Display*, Drawable, Window*, int*, int*, unsigned int*, unsigned int*, unsigned int*,
                               unsigned int*) = nullptr;
        XErrorHandler (*setErrorHandler) (XErrorHandler) = nullptr;
        XIOErrorHandler (*setIOErrorHandler) (XIOErrorHandler) = nullptr;

    private:
        RuntimeXlib();
    };

} // namespace qel::ui
