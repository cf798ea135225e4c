#pragma once

// The oversampler's filter passes. Every kernel's source includes this, so
// each instruction set gets its own vectorised copy (the anonymous namespace
// keeps the copies apart: one built for AVX-512 must never be called from
// another kernel). Each output is summed tap by tap in the same order in
// every copy, and without fused multiply-adds, so all kernels filter to the
// same bits; only the saturator between the filters differs by a rounding.

#include "Oversampler.h"

namespace dsp
{
    namespace
    {

        /** A branch over one block of outputs: acc[k] = sum of taps[j] x[k - offset - j].

            The filters are linear-phase, and so is each branch: its taps read
            the same from both ends, so the two samples under a pair of equal
            taps are added first and multiplied once.
        */
        inline void branchBlock (const PolyphaseBranch& branch, const float* __restrict x, float* __restrict acc) noexcept
        {
            const auto* base = x - branch.offset;
            const auto last = branch.numTaps - 1;

#pragma omp simd
            for (int k = 0; k < oversamplingBlock; ++k)
                acc[k] = 0.0f;

            for (int j = 0; j < branch.numTaps / 2; ++j)
            {
                const auto tap = branch.taps[(std::size_t) j];
                const auto* __restrict near = base - j;
                const auto* __restrict far = base - (last - j);

#pragma omp simd
                for (int k = 0; k < oversamplingBlock; ++k)
                    acc[k] = acc[k] + tap * (near[k] + far[k]);
            }

            if (branch.numTaps % 2 != 0)
            {
                const auto tap = branch.taps[(std::size_t) (last / 2)];
                const auto* __restrict middle = base - last / 2;

#pragma omp simd
                for (int k = 0; k < oversamplingBlock; ++k)
                    acc[k] = acc[k] + tap * middle[k];
            }
        }

        /** Doubles the rate: n samples of x (its history before it) become 2n of y. */
        inline void upsample (const OversamplingStage& stage, const float* x, int n, float* __restrict y) noexcept
        {
            for (int i = 0; i < n; i += oversamplingBlock)
            {
                alignas (64) float even[oversamplingBlock], odd[oversamplingBlock];
                branchBlock (stage.up[0], x + i, even);
                branchBlock (stage.up[1], x + i, odd);

#pragma omp simd
                for (int k = 0; k < oversamplingBlock; ++k)
                {
                    y[2 * (i + k)] = even[k];
                    y[2 * (i + k) + 1] = odd[k];
                }
            }
        }

        /** Splits 2n samples into their n even and n odd ones. */
        inline void deinterleave (const float* __restrict x, int n, float* __restrict even, float* __restrict odd) noexcept
        {
#pragma omp simd
            for (int i = 0; i < n; ++i)
            {
                even[i] = x[2 * i];
                odd[i] = x[2 * i + 1];
            }
        }

        /** Halves the rate: from the even and odd input samples (each with its
            history), n samples of y.
        */
        inline void downsample (const OversamplingStage& stage, const float* even, const float* odd, int n, float* __restrict y) noexcept
        {
            for (int i = 0; i < n; i += oversamplingBlock)
            {
                alignas (64) float fromEven[oversamplingBlock], fromOdd[oversamplingBlock];
                branchBlock (stage.down[0], even + i, fromEven);
                branchBlock (stage.down[1], odd + i, fromOdd);

#pragma omp simd
                for (int k = 0; k < oversamplingBlock; ++k)
                    y[i + k] = fromEven[k] + fromOdd[k];
            }
        }

        /** The band's way through the oversampler for one chunk of n frames:
            each channel's band, already in its first line (upInput (0)), is raised to
            the top rate, saturate (the kernel's saturator) turns the top-rate
            band of every channel into the top-rate wet signal, and that is
            brought back down into wet, n frames a channel.

            saturate (const float* const* band, float* const* wet, int count)
            runs over count top-rate samples of every channel.
        */
        template <typename Saturate>
        void runOversampledBand (Oversampler& os, int numChannels, int n, float* const* wet, Saturate&& saturate) noexcept
        {
            const auto stages = numStages (os.choice);
            const auto topCount = n << stages;
            const float* topBand[maxChannels] {};
            float* topWet[maxChannels] {};

            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto& c = os.channels[(std::size_t) ch];

                for (int s = 0; s < stages; ++s)
                {
                    auto* out = s + 1 < stages ? c.upInput (s + 1) : c.top.now();
                    c.withStage (s, [&] (auto& lines)
                                 {
                                     upsample (oversamplingStages[s], lines.up.now(), n << s, out);
                                     lines.up.keepHistory (n << s); });
                }

                topBand[ch] = c.top.now() - paddingDelay (os.choice);
                topWet[ch] = c.topWet.data();
            }

            saturate (topBand, topWet, topCount);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto& c = os.channels[(std::size_t) ch];
                c.top.keepHistory (topCount);
                const float* from = c.topWet.data();

                for (int s = stages - 1; s >= 0; --s)
                {
                    auto* out = s == 0 ? wet[ch] : c.downWork.data();
                    c.withStage (s, [&] (auto& lines)
                                 {
                                     deinterleave (from, n << s, lines.downEven.now(), lines.downOdd.now());
                                     downsample (oversamplingStages[s], lines.downEven.now(), lines.downOdd.now(), n << s, out);
                                     lines.downEven.keepHistory (n << s);
                                     lines.downOdd.keepHistory (n << s); });
                    from = out;
                }
            }
        }

    } // namespace
} // namespace dsp
