// Built once per instruction set, with GLIMRA_KERNEL naming the variant; the
// dispatcher picks the best one the CPU runs. Each pass is a loop of one kind:
// the filter recursions run sample by sample, both channels side by side, and
// the transcendental functions run as vector loops over the whole chunk.

#include "Chunk.h"
#include "Kernels.h"
#include "VectorMath.h"

#include <algorithm>

namespace dsp::GLIMRA_KERNEL
{

namespace
{
    /** Rounds a count up to whole vector widths. */
    int padded (int n) noexcept   { return (n + vectorLanes - 1) / vectorLanes * vectorLanes; }

    /** F = log cosh (u) over n values, in the overflow-free form. */
    void logCoshPass (const double* __restrict u, double* __restrict F, int n) noexcept
    {
        #pragma omp simd
        for (int i = 0; i < n; ++i)
        {
            const auto magnitude = __builtin_fabs (u[i]);
            F[i] = (magnitude - 0.6931471805599453) + log1p (exp (-2.0 * magnitude));
        }
    }

    void tanhPass (const double* __restrict x, double* __restrict y, int n) noexcept
    {
        #pragma omp simd
        for (int i = 0; i < n; ++i)
            y[i] = tanh (x[i]);
    }

    /** The high-pass recursion, both channels in one loop, and the
        saturator's argument u = x d + bias. Returns whether any band sample
        was not zero.
    */
    template <int numChannels>
    bool highPassPass (const Chunk& chunk, KernelScratch& scratch) noexcept
    {
        const auto c = chunk.highPass;
        double z1[numChannels], z2[numChannels];
        bool sounding = false;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            z1[ch] = chunk.channels[ch].highPass.z1;
            z2[ch] = chunk.channels[ch].highPass.z2;
        }

        for (int i = 0; i < chunk.numFrames; ++i)
        {
            const auto drive = (double) (chunk.driveMoving ? chunk.drive[i] : chunk.drive[0]);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto x = (double) chunk.audio[ch][i];
                const auto y = c.b0 * x + z1[ch];
                z1[ch] = (c.b1 * x - c.a1 * y) + z2[ch];
                z2[ch] = c.b2 * x - c.a2 * y;

                const auto band = (float) y;
                sounding |= band != 0.0f;
                scratch.argument[ch][i + 1] = (double) band * drive + shaperBias;
            }
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            chunk.channels[ch].highPass.z1 = z1[ch];
            chunk.channels[ch].highPass.z2 = z2[ch];
        }

        return sounding;
    }

    /** The anti-aliased tanh over one channel's chunk: wet = g (a - tanh bias). */
    void saturatorPass (const Chunk& chunk, KernelScratch& scratch, int ch, double tanhBias) noexcept
    {
        auto& history = chunk.channels[ch].shaper;
        auto* u = scratch.argument[ch];
        auto* F = scratch.logCosh[ch];
        auto* wet = scratch.wet[ch];
        const auto* gain = scratch.makeUpGain;
        const auto n = chunk.numFrames;
        const auto gainStep = chunk.driveMoving ? 1 : 0;

        u[0] = history.previousArgument;
        F[0] = history.previousLogCosh;
        logCoshPass (u + 1, F + 1, padded (n));

        // a = (F (u) - F (p)) / (u - p); arguments closer than nearArguments
        // are counted here and given the midpoint form below.
        int nearCount = 0;

        #pragma omp simd reduction(+ : nearCount)
        for (int i = 0; i < n; ++i)
        {
            const auto du = u[i + 1] - u[i];
            const auto a = (F[i + 1] - F[i]) / du;
            nearCount += __builtin_fabs (du) < nearArguments ? 1 : 0;
            wet[i] = gain[i * gainStep] * (float) (a - tanhBias);
        }

        if (nearCount > 0)
        {
            auto* mid = scratch.midpoint;
            auto* midTanh = scratch.midpointTanh;

            #pragma omp simd
            for (int i = 0; i < n; ++i)
                mid[i] = (u[i] + u[i + 1]) * 0.5;

            tanhPass (mid, midTanh, padded (n));

            for (int i = 0; i < n; ++i)
                if (__builtin_fabs (u[i + 1] - u[i]) < nearArguments)
                    wet[i] = gain[i * gainStep] * (float) (midTanh[i] - tanhBias);
        }

        history.previousArgument = u[n];
        history.previousLogCosh = F[n];
    }

    /** The DC blocker's recursion and the mix, both channels in one loop. */
    template <int numChannels>
    void couplingPass (const Chunk& chunk, KernelScratch& scratch) noexcept
    {
        const auto pole = chunk.dcPole;
        double x1[numChannels], y1[numChannels];

        for (int ch = 0; ch < numChannels; ++ch)
        {
            x1[ch] = chunk.channels[ch].dcBlocker.previousInput;
            y1[ch] = chunk.channels[ch].dcBlocker.previousOutput;
        }

        for (int i = 0; i < chunk.numFrames; ++i)
        {
            const auto gain = chunk.wetGain[i];

            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto x = (double) scratch.wet[ch][i];
                const auto y = (x - x1[ch]) + pole * y1[ch];
                x1[ch] = x;
                y1[ch] = y;
                chunk.audio[ch][i] = chunk.audio[ch][i] + gain * (float) y;
            }
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            chunk.channels[ch].dcBlocker.previousInput = x1[ch];
            chunk.channels[ch].dcBlocker.previousOutput = y1[ch];
        }
    }

    template <int numChannels>
    void process (const Chunk& chunk, KernelScratch& scratch) noexcept
    {
        const auto n = chunk.numFrames;

        // tanh (bias) from this kernel's own tanh, so that silence, whose
        // arguments all equal the bias, gives exactly zero.
        std::fill_n (scratch.midpoint, vectorLanes, runtimeBias());
        tanhPass (scratch.midpoint, scratch.midpointTanh, vectorLanes);
        const auto tanhBias = scratch.midpointTanh[0];

        // g = 1 / tanh (d), per frame only while the drive moves.
        const auto gainFrames = chunk.driveMoving ? n : 1;

        #pragma omp simd
        for (int i = 0; i < gainFrames; ++i)
            scratch.drive[i] = (double) chunk.drive[i];

        tanhPass (scratch.drive, scratch.driveTanh, padded (gainFrames));

        #pragma omp simd
        for (int i = 0; i < gainFrames; ++i)
            scratch.makeUpGain[i] = (float) (1.0 / scratch.driveTanh[i]);

        const auto sounding = highPassPass<numChannels> (chunk, scratch);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            // Silence at rest stays at rest: every argument equals the bias,
            // every wet sample is exactly zero.
            if (! sounding && chunk.channels[ch].shaper.previousArgument == shaperBias)
                std::fill_n (scratch.wet[ch], n, 0.0f);
            else
                saturatorPass (chunk, scratch, ch, tanhBias);
        }

        couplingPass<numChannels> (chunk, scratch);
    }
}

void processChunk (const Chunk& chunk, KernelScratch& scratch) noexcept
{
    if (chunk.numChannels == 2)
        process<2> (chunk, scratch);
    else
        process<1> (chunk, scratch);
}

} // namespace dsp::GLIMRA_KERNEL
