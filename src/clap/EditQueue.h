#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

/** What the window did to a control, for the plug-in to tell the host from
    its next process() or flush(): a gesture's start or end, or a new value.
*/
struct Edit
{
    enum class Kind : std::uint8_t
    {
        begin,
        value,
        end
    };

    Kind kind = Kind::value;
    std::uint32_t index = 0;
    double value = 0.0;
};

/** A single-producer, single-consumer ring of edits: the main thread pushes,
    the thread that runs process() or flush() pops. Neither side waits,
    allocates or locks. A push onto a full ring is dropped and says so.
*/
class EditQueue
{
public:
    static constexpr std::size_t capacity = 256;

    bool push (const Edit& edit) noexcept
    {
        const auto tail = write.load (std::memory_order_relaxed);
        const auto next = (tail + 1) % capacity;

        if (next == read.load (std::memory_order_acquire))
            return false;

        ring[tail] = edit;
        write.store (next, std::memory_order_release);
        return true;
    }

    bool pop (Edit& edit) noexcept
    {
        const auto head = read.load (std::memory_order_relaxed);

        if (head == write.load (std::memory_order_acquire))
            return false;

        edit = ring[head];
        read.store ((head + 1) % capacity, std::memory_order_release);
        return true;
    }

    bool isEmpty() const noexcept { return read.load (std::memory_order_acquire) == write.load (std::memory_order_acquire); }

private:
    std::array<Edit, capacity> ring {};
    std::atomic<std::size_t> read { 0 }, write { 0 };
};
