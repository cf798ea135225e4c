/*
 * Maps each instruction set to a printable name, a runtime CPU support check and the matching
 * chunk and oversampled kernels, with the scalar kernels as the fallback everywhere.
 * getBestInstructionSet picks the first supported entry of vectorInstructionSets. getKernel and
 * getOversampledKernel check support before choosing, so their result can always run on this CPU.
 */
#include "Kernels.h"

#include <initializer_list>

namespace dsp
{

    const char* getName (InstructionSet set) noexcept
    {
        switch (set)
        {
            case InstructionSet::sse41: return "sse4.1";
            case InstructionSet::avx2: return "avx2";
            case InstructionSet::avx512: return "avx512";
            case InstructionSet::neon: return "neon";
            // Scalar breaks to the final return, so it and any value outside the listed cases are
            // named "scalar".
            case InstructionSet::scalar: break;
        }

        return "scalar";
    }

    bool isSupported (InstructionSet set) noexcept
    {
        switch (set)
        {
#if GLIMRA_X86_KERNELS
            case InstructionSet::sse41: return __builtin_cpu_supports ("sse4.1");
            // The avx2 set counts as supported only when the CPU also reports FMA.
            case InstructionSet::avx2: return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
            case InstructionSet::avx512: return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq");
#endif
#if GLIMRA_NEON_KERNEL
            case InstructionSet::neon: return true; // part of the AArch64 base architecture
#endif
            case InstructionSet::scalar: return true;
            // Sets whose kernels were not compiled into this build land here and report
            // unsupported.
            default: break;
        }

        return false;
    }

    InstructionSet getBestInstructionSet() noexcept
    {
        // The first supported entry wins, so the order of vectorInstructionSets decides which set
        // is preferred.
        for (const auto set : vectorInstructionSets)
            if (isSupported (set))
                return set;

        return InstructionSet::scalar;
    }

    ChunkKernel getKernel (InstructionSet set) noexcept
    {
        // An unsupported request gets the scalar definition rather than code this CPU cannot run.
        if (! isSupported (set))
            return processChunkScalar;

        switch (set)
        {
#if GLIMRA_X86_KERNELS
            case InstructionSet::sse41: return sse41::processChunk;
            case InstructionSet::avx2: return avx2::processChunk;
            case InstructionSet::avx512: return avx512::processChunk;
#endif
#if GLIMRA_NEON_KERNEL
            case InstructionSet::neon: return neon::processChunk;
#endif
            default: break;
        }

        return processChunkScalar;
    }

    OversampledKernel getOversampledKernel (InstructionSet set) noexcept
    {
        if (! isSupported (set))
            return processOversampledChunkScalar;

        switch (set)
        {
#if GLIMRA_X86_KERNELS
            case InstructionSet::sse41: return sse41::processOversampledChunk;
            case InstructionSet::avx2: return avx2::processOversampledChunk;
            case InstructionSet::avx512: return avx512::processOversampledChunk;
#endif
#if GLIMRA_NEON_KERNEL
            case InstructionSet::neon: return neon::processOversampledChunk;
#endif
            default: break;
        }

        return processOversampledChunkScalar;
    }

} // namespace dsp
