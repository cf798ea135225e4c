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
            case InstructionSet::scalar: break;
        }

        return "scalar";
    }

    bool isSupported (InstructionSet set) noexcept
    {
#if GLIMRA_VECTOR_KERNELS
        switch (set)
        {
            case InstructionSet::sse41: return __builtin_cpu_supports ("sse4.1");
            case InstructionSet::avx2: return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
            case InstructionSet::avx512: return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq");
            case InstructionSet::scalar: break;
        }
#endif

        return set == InstructionSet::scalar;
    }

    InstructionSet getBestInstructionSet() noexcept
    {
        for (const auto set : { InstructionSet::avx512, InstructionSet::avx2, InstructionSet::sse41 })
            if (isSupported (set))
                return set;

        return InstructionSet::scalar;
    }

    ChunkKernel getKernel (InstructionSet set) noexcept
    {
        if (! isSupported (set))
            return processChunkScalar;

#if GLIMRA_VECTOR_KERNELS
        switch (set)
        {
            case InstructionSet::sse41: return sse41::processChunk;
            case InstructionSet::avx2: return avx2::processChunk;
            case InstructionSet::avx512: return avx512::processChunk;
            case InstructionSet::scalar: break;
        }
#endif

        return processChunkScalar;
    }

} // namespace dsp
