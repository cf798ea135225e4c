#pragma once

// The C library's vector math (glibc's libmvec). Declared as SIMD functions,
// a loop marked `#pragma omp simd` in a file built with -fopenmp-simd calls
// the vector variant for the instruction set the file is built for
// (_ZGVbN2v_cosh for SSE4.1, _ZGVdN4v_cosh for AVX2, _ZGVeN8v_cosh for
// AVX-512)
// with no -ffast-math: the rest of the arithmetic stays exactly as written.

extern "C"
{
#pragma omp declare simd notinbranch
    double cosh (double) noexcept;
#pragma omp declare simd notinbranch
    double log (double) noexcept;
#pragma omp declare simd notinbranch
    double tanh (double) noexcept;
}
