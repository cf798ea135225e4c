/*
 * Resolves Xlib's functions from a shared library opened at run time, and implements
 * ScopedXErrorHandler's swap of the process-wide X error handlers. get() fills the function table
 * once, on first call. Each pointer stays null when the library or its symbol is missing. The
 * handler class acts only when both handler setters were found, so its constructor and destructor
 * always change handlers as a pair.
 */
#include "RuntimeXlib.h"
#include "ScopedXErrorHandler.h"

#include <dlfcn.h>

#include <initializer_list>

namespace qel::ui
{

    namespace
    {
        template <typename Function>
        void load (void* library, Function& function, const char* name)
        {
            // dlsym yields null for a missing symbol, which leaves that function null for callers
            // to check.
            function = reinterpret_cast<Function> (dlsym (library, name));
        }

        // Does nothing with the error, so the request that raised it fails without further effect.
        int ignoreError (Display*, XErrorEvent*) { return 0; }
    }

    RuntimeXlib::RuntimeXlib()
    {
        void* library = nullptr;

        // Tries the versioned name first, then the unversioned one. RTLD_LOCAL keeps the library's
        // symbols out of the global namespace.
        for (const auto* name : { "libX11.so.6", "libX11.so" })
            if ((library = dlopen (name, RTLD_LAZY | RTLD_LOCAL)) != nullptr)
                break;

        // Without the library, every pointer keeps its null default.
        if (library == nullptr)
            return;

        load (library, openDisplay, "XOpenDisplay");
        load (library, closeDisplay, "XCloseDisplay");
        load (library, sync, "XSync");
        load (library, defaultScreen, "XDefaultScreen");
        load (library, free, "XFree");
        load (library, internAtom, "XInternAtom");
        load (library, internAtoms, "XInternAtoms");
        load (library, getSelectionOwner, "XGetSelectionOwner");
        load (library, getWindowProperty, "XGetWindowProperty");
        load (library, resourceManagerString, "XResourceManagerString");
        load (library, setInputFocus, "XSetInputFocus");
        load (library, setWMNormalHints, "XSetWMNormalHints");
        load (library, getGeometry, "XGetGeometry");
        load (library, setErrorHandler, "XSetErrorHandler");
        load (library, setIOErrorHandler, "XSetIOErrorHandler");
    }

    const RuntimeXlib& RuntimeXlib::get()
    {
        // A function-local static is built once, with initialisation that is thread-safe in C++11.
        // The dlopen handle is never closed.
        static const RuntimeXlib xlib;
        return xlib;
    }

    ScopedXErrorHandler::ScopedXErrorHandler()
    {
        const auto& x = RuntimeXlib::get();

        if (x.setErrorHandler != nullptr && x.setIOErrorHandler != nullptr)
        {
            // The handler is stored as void* because the class's header is declared without Xlib's
            // types.
            previous = reinterpret_cast<void*> (x.setErrorHandler (ignoreError));
            // The IO handler stays what it is; it is read so it can be put back
            // if JUCE replaces it meanwhile.
            const auto io = x.setIOErrorHandler (nullptr);
            // Xlib offers no way to read a handler except by setting one. So null is swapped in
            // and the returned handler is put straight back.
            x.setIOErrorHandler (io);
            previousIO = reinterpret_cast<void*> (io);
        }
    }

    ScopedXErrorHandler::~ScopedXErrorHandler()
    {
        const auto& x = RuntimeXlib::get();

        if (x.setErrorHandler != nullptr && x.setIOErrorHandler != nullptr)
        {
            // Restores the handlers found at construction, even if something replaced them in
            // between. Nested handlers must therefore end in reverse order of creation.
            x.setErrorHandler (reinterpret_cast<XErrorHandler> (previous));
            x.setIOErrorHandler (reinterpret_cast<XIOErrorHandler> (previousIO));
        }
    }

} // namespace qel::ui
