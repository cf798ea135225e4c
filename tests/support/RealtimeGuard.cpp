/*
 * Counts the heap allocations and mutex locks that a thread makes while a RealtimeGuard is alive.
 * It does this by defining malloc, calloc, realloc, memalign, aligned_alloc, posix_memalign and
 * pthread_mutex_lock in the test binary, in place of the C library's. Each replacement bumps a
 * thread-local counter only while armed, then forwards to the real function. A guard's constructor
 * zeroes the counts and arms the thread, and its destructor disarms it. Sanitizer builds compile
 * no hooks, so their counts stay zero.
 */
#include "RealtimeGuard.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizer runtimes intercept malloc themselves, so the replacements are left out.
#    define GLIMRA_HOOKS 0
#elif defined(__has_feature)
#    if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#        define GLIMRA_HOOKS 0
#    endif
#endif

#ifndef GLIMRA_HOOKS
#    define GLIMRA_HOOKS 1
#endif

namespace
{
    // Thread-local, so allocations and locks made by other threads never enter this thread's
    // counts.
    thread_local bool armed = false;
    thread_local size_t allocationCount = 0;
    thread_local size_t lockCount = 0;
}

RealtimeGuard::RealtimeGuard() noexcept
{
    // The counts are zeroed before arming, so each guard counts only what happens during its own
    // lifetime.
    allocationCount = 0;
    lockCount = 0;
    armed = true;
}

RealtimeGuard::~RealtimeGuard() { armed = false; }
size_t RealtimeGuard::allocations() const noexcept { return allocationCount; }
size_t RealtimeGuard::locks() const noexcept { return lockCount; }
bool RealtimeGuard::isAvailable() noexcept { return GLIMRA_HOOKS != 0; }

#if GLIMRA_HOOKS
// glibc's own entry points, so the replacements need no dlsym (which allocates).
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace
{
    inline void noteAllocation() noexcept
    {
        if (armed)
            ++allocationCount;
    }
}

extern "C"
{
    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }
    void* calloc (size_t n, size_t size)
    {
        noteAllocation();
        return __libc_calloc (n, size);
    }
    void* realloc (void* p, size_t size)
    {
        noteAllocation();
        return __libc_realloc (p, size);
    }
    // Freeing is not counted; only acquisitions are.
    void free (void* p) { __libc_free (p); }

    void* memalign (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }
    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        noteAllocation();
        *out = __libc_memalign (alignment, size);
        // On failure *out is null and the error is returned, not stored in errno.
        return *out != nullptr ? 0 : 12; // ENOMEM
    }

    // Resolved on first use into a plain pointer: a function-local static
    // would take a guard, which may itself lock.
    using LockFunction = int (*) (pthread_mutex_t*);
    LockFunction realLock = nullptr;

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        // RTLD_NEXT skips this definition and finds the next pthread_mutex_lock, which is the real
        // one.
        if (realLock == nullptr)
            realLock = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

        // The lock is counted before forwarding, so a lock that then blocks still counts.
        if (armed)
            ++lockCount;

        return realLock (mutex);
    }
}
#endif
