// The window lives in the host's process, beside its audio threads: it never
// starts a process. JUCE's library holds code that could (its file choosers'
// helpers, opening a document), which this window never reaches; the module
// is linked with every call to fork() sent here, where it is refused, so no
// path through JUCE can fork the host.

#include <cerrno>
#include <sys/types.h>

extern "C" pid_t __wrap_fork()
{
    errno = ENOSYS;
    return -1;
}
