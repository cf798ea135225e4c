/*
 * Declares one floor kernel per x86 instruction set. All of them share FloorScratch: 64-byte
 * aligned doubles, with the left channel in the first 512 entries and the right in the next 512.
 */
#pragma once

namespace floor_kernel
{
    struct alignas (64) FloorScratch
    {
        static constexpr int frames = 512;
        double argument[2 * frames] {};
        double logCosh[2 * frames] {};
    };

    // Each processes one stereo block of at most FloorScratch::frames frames.
    namespace sse41
    {
        void run (float* const* audio, int numFrames, FloorScratch&) noexcept;
    }
    namespace avx2
    {
        void run (float* const* audio, int numFrames, FloorScratch&) noexcept;
    }
    namespace avx512
    {
        void run (float* const* audio, int numFrames, FloorScratch&) noexcept;
    }
}
