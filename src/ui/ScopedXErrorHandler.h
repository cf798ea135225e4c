#pragma once

namespace qel::ui
{

    /** Puts a handler that ignores X errors in place for its lifetime, then
        puts back the error and IO handlers it found. Xlib has one handler for
        the whole process, and a host's (Xlib's default ends the process) must
        never meet an error of the window's requests. (Declared without Xlib's
        header, whose macros would reach the JUCE code that includes this.)
    */
    class ScopedXErrorHandler
    {
    public:
        ScopedXErrorHandler();
        ~ScopedXErrorHandler();

        ScopedXErrorHandler (const ScopedXErrorHandler&) = delete;
        ScopedXErrorHandler& operator= (const ScopedXErrorHandler&) = delete;

    private:
        void* previous = nullptr;
        void* previousIO = nullptr;
    };

} // namespace qel::ui
