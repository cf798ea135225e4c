#pragma once

#include <cstdint>
#include <cstring>

namespace audiofiles
{
    /** Numbers as files store them, read from raw bytes. */
    inline std::uint32_t littleEndian16 (const std::uint8_t* b) noexcept { return (std::uint32_t) b[0] | (std::uint32_t) b[1] << 8; }
    inline std::uint32_t littleEndian32 (const std::uint8_t* b) noexcept { return littleEndian16 (b) | littleEndian16 (b + 2) << 16; }
    inline std::uint64_t littleEndian64 (const std::uint8_t* b) noexcept { return littleEndian32 (b) | (std::uint64_t) littleEndian32 (b + 4) << 32; }
    inline std::uint32_t bigEndian16 (const std::uint8_t* b) noexcept { return (std::uint32_t) b[0] << 8 | (std::uint32_t) b[1]; }
    inline std::uint32_t bigEndian32 (const std::uint8_t* b) noexcept { return bigEndian16 (b) << 16 | bigEndian16 (b + 2); }
    inline std::uint64_t bigEndian64 (const std::uint8_t* b) noexcept { return (std::uint64_t) bigEndian32 (b) << 32 | bigEndian32 (b + 4); }

    /** True when the four bytes at b are the chunk identifier id. */
    inline bool isChunk (const std::uint8_t* b, const char* id) noexcept { return std::memcmp (b, id, 4) == 0; }
}
