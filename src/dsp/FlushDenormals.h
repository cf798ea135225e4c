#pragma once

// Subnormal floats cost tens of times a normal one on most CPUs, and the
// filters' tails decay into them. The engine runs with them flushed to zero,
// as JUCE's ScopedNoDenormals runs the VST3: this is the same for code that
// has no JUCE (the LV2's DSP module, the engine's tests and benchmarks).
// The only place in the project that touches the floating-point control
// registers directly.

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#    include <xmmintrin.h>
#endif

namespace dsp
{

#if defined(__x86_64__) || defined(__i386__)
    /** MXCSR: flush-to-zero (bit 15) and denormals-are-zero (bit 6). */
    using ControlWord = unsigned;
    constexpr ControlWord flushBits = 0x8040u;
    inline ControlWord readFloatControl() noexcept { return _mm_getcsr(); }
    inline void writeFloatControl (ControlWord word) noexcept { _mm_setcsr (word); }

#elif defined(__aarch64__)
    /** FPCR: FZ (bit 24) flushes subnormal inputs and results of single and
        double precision arithmetic and conversions to zero.
    */
    using ControlWord = std::uint64_t;
    constexpr ControlWord flushBits = ControlWord { 1 } << 24;
    inline ControlWord readFloatControl() noexcept
    {
        ControlWord word;
        asm volatile("mrs %0, fpcr"
                     : "=r"(word));
        return word;
    }
    inline void writeFloatControl (ControlWord word) noexcept { asm volatile("msr fpcr, %0"
                                                                             :
                                                                             : "r"(word)); }

#else
    // Elsewhere the engine runs correctly, only slower on subnormal tails.
    using ControlWord = unsigned;
    constexpr ControlWord flushBits = 0u;
    inline ControlWord readFloatControl() noexcept { return 0u; }
    inline void writeFloatControl (ControlWord) noexcept {}
#endif

    /** Whether this platform has a flush this header sets. */
    constexpr bool canFlushDenormals = flushBits != 0;

    /** Whether subnormals are being flushed on this thread now. */
    inline bool denormalsAreFlushed() noexcept
    {
        return canFlushDenormals && (readFloatControl() & flushBits) == flushBits;
    }

    /** Flushes subnormals for its lifetime and gives the caller its mode back. */
    class ScopedFlushDenormals
    {
    public:
        ScopedFlushDenormals() noexcept { writeFloatControl (saved | flushBits); }
        ~ScopedFlushDenormals() noexcept { writeFloatControl (saved); }

        ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
        ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

    private:
        const ControlWord saved = readFloatControl();
    };

} // namespace dsp
