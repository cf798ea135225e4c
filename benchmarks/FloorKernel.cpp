// The floor for one block of stereo audio: what no kernel can avoid, and
// nothing else. The two filter recursions the engine runs (the high-pass and
// the DC blocker, left and right paired in one register, the two chains side
// by side in one loop as the engine runs them) and one vector log cosh per
// sample. Built once per instruction set, like the engine's kernels.

#include "FloorKernel.h"
#include "VectorMath.h"

namespace floor_kernel::GLIMRA_KERNEL
{

    void run (float* const* audio, int numFrames, FloorScratch& s) noexcept
    {
        using Pair = double __attribute__ ((vector_size (16)));
        const Pair b0 { 0.7, 0.7 }, b1 { -1.4, -1.4 }, b2 { 0.7, 0.7 }, a1 { -1.3, -1.3 }, a2 { 0.5, 0.5 }, pole { 0.997, 0.997 };
        Pair x1 {}, x2 {}, y1 {}, y2 {}, dcIn {}, dcOut {};
        constexpr int frames = FloorScratch::frames;

        for (int i = 0; i < numFrames; ++i)
        {
            const Pair x { (double) audio[0][i], (double) audio[1][i] };
            const auto y = (((b0 * x + b1 * x1) + b2 * x2) - a2 * y2) - a1 * y1;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            s.argument[i] = y[0];
            s.argument[frames + i] = y[1];

            const Pair w { s.logCosh[i], s.logCosh[frames + i] };
            const auto c = (w - dcIn) + pole * dcOut;
            dcIn = w;
            dcOut = c;
            audio[0][i] = (float) c[0];
            audio[1][i] = (float) c[1];
        }

#pragma omp simd
        for (int i = 0; i < 2 * frames; ++i)
        {
            const auto magnitude = __builtin_fabs (s.argument[i]);
            const auto clamped = magnitude < 700.0 ? magnitude : 700.0;
            s.logCosh[i] = log (cosh (clamped)) + (magnitude - clamped);
        }
    }

} // namespace floor_kernel::GLIMRA_KERNEL
