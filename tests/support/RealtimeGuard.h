#pragma once

#include <cstddef>

/** Counts heap allocations and mutex locks made by the calling thread while a
    guard is alive. The test binary replaces malloc and friends and
    pthread_mutex_lock with counting versions, so this sees every allocation
    (operator new included) and every lock that code on this thread takes.
*/
class RealtimeGuard
{
public:
    RealtimeGuard() noexcept;
    ~RealtimeGuard();

    size_t allocations() const noexcept;
    size_t locks() const noexcept;

    /** False in sanitizer builds, whose runtime owns malloc: counts stay 0. */
    static bool isAvailable() noexcept;
};
