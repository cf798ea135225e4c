#pragma once

#if GLIMRA_NEON_KERNEL

// AArch64: this C library has no vector math, so SLEEF's Advanced SIMD
// functions are called by their own names: cosh and tanh within 1 ulp, log
// within 3.5 (a tenth fewer instructions for the kernel; the kernel still
// matches the scalar one to well within its tolerance). SLEEF also exports them
// under the vector-function ABI's names (_ZGVnN2v_cosh), but GCC calls those
// with the vector procedure-call standard, in which the callee keeps q8-q23,
// while Debian's SLEEF builds them with the base one: values the caller keeps
// in those registers would come back changed.
#    include <arm_neon.h>
#    include <sleef.h>

#else

// x86: the C library's vector math through the vector-function ABI. Declared
// as SIMD functions, a loop marked `#pragma omp simd` in a file built with
// -fopenmp-simd calls the vector variant for the instruction set the file is
// built for (_ZGVbN2v_cosh for SSE4.1, _ZGVdN4v_cosh for AVX2, _ZGVeN8v_cosh
// for AVX-512, all in glibc's libmvec) with no -ffast-math: the rest of the
// arithmetic stays exactly as written.

extern "C"
{
#    pragma omp declare simd notinbranch
    double cosh (double) noexcept;
#    pragma omp declare simd notinbranch
    double log (double) noexcept;
#    pragma omp declare simd notinbranch
    double tanh (double) noexcept;
}

#endif
