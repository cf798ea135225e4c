#pragma once

#include "Chunk.h"
#include "Oversampler.h"

namespace dsp
{

    /** The instruction sets a kernel is built for, slowest first. */
    enum class InstructionSet
    {
        scalar, ///< the plain definition: any CPU, any platform
        sse41,
        avx2, ///< with FMA
        avx512, ///< AVX-512 F and DQ
        neon ///< AArch64's Advanced SIMD
    };

    /** Every instruction set with a vector kernel on some platform, fastest first. */
    constexpr InstructionSet vectorInstructionSets[] { InstructionSet::avx512, InstructionSet::avx2, InstructionSet::sse41,
                                                       InstructionSet::neon };

    const char* getName (InstructionSet) noexcept;

    /** Whether this build has the kernel and this CPU can run it. */
    bool isSupported (InstructionSet) noexcept;

    /** The fastest kernel this CPU runs. */
    InstructionSet getBestInstructionSet() noexcept;

    /** The kernel for an instruction set; the scalar one if it is not supported. */
    ChunkKernel getKernel (InstructionSet) noexcept;

    /** A kernel of the oversampled path: the high-pass of input at the host's
        rate, the band through the oversampler's saturator, and the DC blocker
        and the mix at the host's rate onto the chunk's audio (the dry signal,
        already delayed). One chunk from start to end, nothing left to finish.
    */
    using OversampledKernel = void (*) (const Chunk&, const float* const* input, Oversampler&, KernelScratch&) noexcept;

    /** The oversampled kernel for an instruction set; the scalar one if it is not supported. */
    OversampledKernel getOversampledKernel (InstructionSet) noexcept;

    void processOversampledChunkScalar (const Chunk&, const float* const* input, Oversampler&, KernelScratch&) noexcept;

#if GLIMRA_X86_KERNELS
    namespace sse41
    {
        void processChunk (const Chunk*, const Chunk*, KernelScratch&) noexcept;
        void processOversampledChunk (const Chunk&, const float* const*, Oversampler&, KernelScratch&) noexcept;
    }
    namespace avx2
    {
        void processChunk (const Chunk*, const Chunk*, KernelScratch&) noexcept;
        void processOversampledChunk (const Chunk&, const float* const*, Oversampler&, KernelScratch&) noexcept;
    }
    namespace avx512
    {
        void processChunk (const Chunk*, const Chunk*, KernelScratch&) noexcept;
        void processOversampledChunk (const Chunk&, const float* const*, Oversampler&, KernelScratch&) noexcept;
    }
#endif
#if GLIMRA_NEON_KERNEL
    namespace neon
    {
        void processChunk (const Chunk*, const Chunk*, KernelScratch&) noexcept;
        void processOversampledChunk (const Chunk&, const float* const*, Oversampler&, KernelScratch&) noexcept;
    }
#endif

} // namespace dsp
