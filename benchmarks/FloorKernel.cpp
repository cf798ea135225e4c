// The floor for one chunk of stereo audio: what no kernel can avoid, and
// nothing else. The high-pass and DC-blocker recursions sample by sample and
// one vector log cosh per sample. Built once per instruction set, like the
// engine's kernels.

#include "FloorKernel.h"
#include "VectorMath.h"

namespace floor_kernel::GLIMRA_KERNEL
{

void run (float* const* audio, int numFrames, FloorScratch& s) noexcept
{
    constexpr double b0 = 0.7, b1 = -1.4, b2 = 0.7, a1 = -1.3, a2 = 0.5, pole = 0.997;
    double z1[2] {}, z2[2] {}, x1[2] {}, y1[2] {};

    for (int i = 0; i < numFrames; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto x = (double) audio[ch][i];
            const auto y = b0 * x + z1[ch];
            z1[ch] = (b1 * x - a1 * y) + z2[ch];
            z2[ch] = b2 * x - a2 * y;
            s.argument[ch * FloorScratch::frames + i] = y;
        }

    const auto n = 2 * FloorScratch::frames;

    #pragma omp simd
    for (int i = 0; i < n; ++i)
    {
        const auto magnitude = __builtin_fabs (s.argument[i]);
        s.logCosh[i] = (magnitude - 0.6931471805599453) + log1p (exp (-2.0 * magnitude));
    }

    for (int i = 0; i < numFrames; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto x = s.logCosh[ch * FloorScratch::frames + i];
            const auto y = (x - x1[ch]) + pole * y1[ch];
            x1[ch] = x;
            y1[ch] = y;
            audio[ch][i] = (float) y;
        }
}

} // namespace floor_kernel::GLIMRA_KERNEL
