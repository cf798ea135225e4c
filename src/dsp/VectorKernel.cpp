// Built once per instruction set, with GLIMRA_KERNEL naming the variant; the
// dispatcher picks the best one the CPU runs. The same formulas as the scalar
// kernel, reorganised into passes of one kind each: the filter recursions run
// sample by sample with left and right side by side in one register, and
// everything else runs as vector loops over the whole chunk, the
// transcendental functions through a library's vector math (VectorMath.h).

#include "Chunk.h"
#include "Kernels.h"
#include "OversamplingPasses.h"
#include "VectorMath.h"

#include <algorithm>

namespace dsp::GLIMRA_KERNEL
{

    namespace
    {
        constexpr int first = KernelScratch::first;

        /** Rounds a count up to whole vector widths, so that no value comes from
            a scalar remainder loop.
        */
        int padded (int n) noexcept { return (n + vectorLanes - 1) / vectorLanes * vectorLanes; }

        /** F = log cosh (u) over n values.

            As the scalar definition: log cosh directly up to |u| = 700, where it
            equals |u| - log 2 to the last bit, and that asymptote beyond. Written
            as log cosh (min (|u|, 700)) + (|u| - min (|u|, 700)): one select,
            which every instruction set vectorises without branches.
        */
        void logCoshPass (const double* __restrict u, double* __restrict F, int n) noexcept
        {
#if GLIMRA_NEON_KERNEL
            // Two doubles a register, n being whole vector widths; SLEEF called
            // by its own names (VectorMath.h says why).
            const auto limit = vdupq_n_f64 (700.0);

            for (int i = 0; i < n; i += 2)
            {
                const auto magnitude = vabsq_f64 (vld1q_f64 (u + i));
                const auto clamped = vbslq_f64 (vcltq_f64 (magnitude, limit), magnitude, limit);
                const auto logCosh = Sleef_logd2_u35advsimd (Sleef_coshd2_u10advsimd (clamped));
                vst1q_f64 (F + i, vaddq_f64 (logCosh, vsubq_f64 (magnitude, clamped)));
            }
#else
#    pragma omp simd
            for (int i = 0; i < n; ++i)
            {
                const auto magnitude = __builtin_fabs (u[i]);
                const auto clamped = magnitude < 700.0 ? magnitude : 700.0;
                F[i] = log (cosh (clamped)) + (magnitude - clamped);
            }
#endif
        }

        void tanhPass (const double* __restrict x, double* __restrict y, int n) noexcept
        {
#if GLIMRA_NEON_KERNEL
            for (int i = 0; i < n; i += 2)
                vst1q_f64 (y + i, Sleef_tanhd2_u10advsimd (vld1q_f64 (x + i)));
#else
#    pragma omp simd
            for (int i = 0; i < n; ++i)
                y[i] = tanh (x[i]);
#endif
        }

        // Left and right side by side in one register: the recursions are chains
        // of dependent operations, and one chain of pairs costs what one channel
        // would.
        using Pair = double __attribute__ ((vector_size (16)));

        /** The high-pass of the chunk to start and the DC blocker of the chunk to
            finish, in one loop, so their two chains of dependent operations
            overlap. The high-pass leaves its output in the argument rows, the DC
            blocker in the coupled rows; the vector passes take it from there.
        */
        template <int numChannels>
        void recursionsPass (const Chunk* start, const Chunk* finish, KernelScratch& scratch) noexcept
        {
            constexpr int right = numChannels - 1; // mono runs its one channel in both lanes
            const auto nStart = start != nullptr ? start->numFrames : 0;
            const auto nFinish = finish != nullptr ? finish->numFrames : 0;

            Pair b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, x1 {}, x2 {}, y1 {}, y2 {};
            const float* in[2] {};

            if (start != nullptr)
            {
                const auto& c = start->highPass;
                b0 = Pair { c.b0, c.b0 };
                b1 = Pair { c.b1, c.b1 };
                b2 = Pair { c.b2, c.b2 };
                a1 = Pair { c.a1, c.a1 };
                a2 = Pair { c.a2, c.a2 };

                const auto& l = start->channels[0].highPass;
                const auto& r = start->channels[right].highPass;
                x1 = Pair { l.x1, r.x1 };
                x2 = Pair { l.x2, r.x2 };
                y1 = Pair { l.y1, r.y1 };
                y2 = Pair { l.y2, r.y2 };
                in[0] = start->audio[0];
                in[1] = start->audio[right];
            }

            Pair pole {}, dcIn {}, dcOut {};
            const float* wet[2] {};

            if (finish != nullptr)
            {
                pole = Pair { finish->dcPole, finish->dcPole };
                const auto& l = finish->channels[0].dcBlocker;
                const auto& r = finish->channels[right].dcBlocker;
                dcIn = Pair { l.previousInput, r.previousInput };
                dcOut = Pair { l.previousOutput, r.previousOutput };
                wet[0] = scratch.wet[finish->slot][0];
                wet[1] = scratch.wet[finish->slot][right];
            }

            auto* bandLeft = scratch.argument[0] + first;
            auto* bandRight = scratch.argument[right] + first;
            auto* coupledLeft = scratch.coupled[0];
            auto* coupledRight = scratch.coupled[right];

            const auto highPassStep = [&] (int i)
            {
                // y = b0 x + b1 x1 + b2 x2 - a2 y2 - a1 y1
                const Pair x { (double) in[0][i], (double) in[1][i] };
                const auto y = (((b0 * x + b1 * x1) + b2 * x2) - a2 * y2) - a1 * y1;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                bandLeft[i] = y[0];
                bandRight[i] = y[1];
            };

            const auto couplingStep = [&] (int i)
            {
                // y = x - x1 + R y1
                const Pair x { (double) wet[0][i], (double) wet[1][i] };
                const auto y = (x - dcIn) + pole * dcOut;
                dcIn = x;
                dcOut = y;
                coupledLeft[i] = y[0];
                coupledRight[i] = y[1];
            };

            const auto both = std::min (nStart, nFinish);

            for (int i = 0; i < both; ++i)
            {
                highPassStep (i);
                couplingStep (i);
            }

            for (int i = both; i < nStart; ++i)
                highPassStep (i);

            for (int i = both; i < nFinish; ++i)
                couplingStep (i);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                if (start != nullptr)
                    start->channels[ch].highPass = { x1[ch], x2[ch], y1[ch], y2[ch] };

                if (finish != nullptr)
                    finish->channels[ch].dcBlocker = { dcIn[ch], dcOut[ch] };
            }
        }

        /** audio += gain (float) coupled, for the chunk finished. */
        void mixPass (const Chunk& chunk, const KernelScratch& scratch, int ch) noexcept
        {
            auto* __restrict audio = chunk.audio[ch];
            const auto* __restrict coupled = scratch.coupled[ch];
            const auto* __restrict gain = chunk.wetGain;

#pragma omp simd
            for (int i = 0; i < chunk.numFrames; ++i)
                audio[i] = audio[i] + gain[i] * (float) coupled[i];
        }

        /** 1 / tanh (d) for each of the chunk's frames; a steady drive's gain is
            kept from chunk to chunk.
        */
        void makeUpGainPass (const Chunk& chunk, KernelScratch& scratch) noexcept
        {
            const auto n = chunk.numFrames;

            if (! chunk.driveMoving)
            {
                if (chunk.drive[0] != scratch.steadyDrive)
                {
                    std::fill_n (scratch.drive, vectorLanes, (double) chunk.drive[0]);
                    tanhPass (scratch.drive, scratch.driveTanh, vectorLanes);
                    scratch.steadyDrive = chunk.drive[0];
                    scratch.steadyGain = (float) (1.0 / scratch.driveTanh[0]);
                }

                std::fill_n (scratch.makeUpGain, n, scratch.steadyGain);
                return;
            }

#pragma omp simd
            for (int i = 0; i < n; ++i)
                scratch.drive[i] = (double) chunk.drive[i];

            tanhPass (scratch.drive, scratch.driveTanh, padded (n));

#pragma omp simd
            for (int i = 0; i < n; ++i)
                scratch.makeUpGain[i] = (float) (1.0 / scratch.driveTanh[i]);
        }

        /** Where a channel's band comes from and its wet signal goes: by
            default the argument rows (the high-pass's output) and the chunk's
            wet rows; the oversampled path hands its top-rate lines instead.
        */
        struct BandIo
        {
            const float* band = nullptr;
            float* wet = nullptr;
        };

        /** Whether the chunk's band is silent and the channel's saturator at
            rest: then every argument equals the bias and every wet sample is
            exactly zero, with nothing to compute.
        */
        bool isAtRest (const Chunk& chunk, const KernelScratch& scratch, int ch, const BandIo& io) noexcept
        {
            if (chunk.channels[ch].shaper.previousArgument != shaperBias)
                return false;

            long long sounding = 0;

            if (io.band != nullptr)
            {
                const auto* band = io.band;

#pragma omp simd reduction(| \
                           : sounding)
                for (int i = 0; i < chunk.numFrames; ++i)
                    sounding |= band[i] != 0.0f ? 1 : 0;
            }
            else
            {
                const auto* band = scratch.argument[ch] + first;

#pragma omp simd reduction(| \
                           : sounding)
                for (int i = 0; i < chunk.numFrames; ++i)
                    sounding |= (float) band[i] != 0.0f ? 1 : 0;
            }

            return sounding == 0;
        }

        /** The anti-aliased tanh over one channel's chunk:
            u = (float) band x d + bias;  wet = g (a - tanh bias).
        */
        void saturatorPass (const Chunk& chunk, KernelScratch& scratch, int ch, const BandIo& io) noexcept
        {
            auto& history = chunk.channels[ch].shaper;
            auto* __restrict u = scratch.argument[ch] + first;
            auto* __restrict F = scratch.logCosh[ch] + first;
            auto* __restrict wet = io.wet != nullptr ? io.wet : scratch.wet[chunk.slot][ch];
            const auto* __restrict gain = scratch.makeUpGain;
            const auto n = chunk.numFrames;
            const auto tanhBias = scratch.tanhBias;

            // The band, rounded to the audio's precision, times the drive.
            if (io.band != nullptr)
            {
                const auto* __restrict band = io.band;

                if (chunk.driveMoving)
                {
#pragma omp simd
                    for (int i = 0; i < n; ++i)
                        u[i] = (double) band[i] * (double) chunk.drive[i] + shaperBias;
                }
                else
                {
                    const auto drive = (double) chunk.drive[0];

#pragma omp simd
                    for (int i = 0; i < n; ++i)
                        u[i] = (double) band[i] * drive + shaperBias;
                }
            }
            else if (chunk.driveMoving)
            {
#pragma omp simd
                for (int i = 0; i < n; ++i)
                    u[i] = (double) (float) u[i] * (double) chunk.drive[i] + shaperBias;
            }
            else
            {
                const auto drive = (double) chunk.drive[0];

#pragma omp simd
                for (int i = 0; i < n; ++i)
                    u[i] = (double) (float) u[i] * drive + shaperBias;
            }

            u[-1] = history.previousArgument;
            F[-1] = history.previousLogCosh;
            logCoshPass (u, F, padded (n));

// a = (F (u) - F (p)) / (u - p)
#pragma omp simd
            for (int i = 0; i < n; ++i)
            {
                const auto a = (F[i] - F[i - 1]) / (u[i] - u[i - 1]);
                wet[i] = gain[i] * (float) (a - tanhBias);
            }

            // Arguments closer than nearArguments take the midpoint form,
            // tanh ((p + u) / 2), if there are any. (A flag as wide as the
            // doubles keeps the search one vector loop.)
            long long anyNear = 0;

#pragma omp simd reduction(| \
                           : anyNear)
            for (int i = 0; i < n; ++i)
                anyNear |= __builtin_fabs (u[i] - u[i - 1]) < nearArguments ? 1 : 0;

            if (anyNear != 0)
            {
                auto* mid = scratch.midpoint;
                auto* midTanh = scratch.midpointTanh;

#pragma omp simd
                for (int i = 0; i < n; ++i)
                    mid[i] = (u[i - 1] + u[i]) * 0.5;

                tanhPass (mid, midTanh, padded (n));

                for (int i = 0; i < n; ++i)
                    if (__builtin_fabs (u[i] - u[i - 1]) < nearArguments)
                        wet[i] = gain[i] * (float) (midTanh[i] - tanhBias);
            }

            history.previousArgument = u[n - 1];
            history.previousLogCosh = F[n - 1];
        }

        /** tanh (bias) from this kernel's own tanh, so that silence, whose
            arguments all equal the bias, gives exactly zero.
        */
        void keepTanhBias (KernelScratch& scratch) noexcept
        {
            if (scratch.hasTanhBias)
                return;

            std::fill_n (scratch.midpoint, vectorLanes, runtimeBias());
            tanhPass (scratch.midpoint, scratch.midpointTanh, vectorLanes);
            scratch.tanhBias = scratch.midpointTanh[0];
            scratch.hasTanhBias = true;
        }

        /** The saturator over a chunk whose band is in the argument rows, into
            the wet rows of its slot.
        */
        template <int numChannels>
        void saturateChunk (const Chunk& chunk, KernelScratch& scratch, const BandIo (&io)[maxChannels] = {}) noexcept
        {
            makeUpGainPass (chunk, scratch);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                if (isAtRest (chunk, scratch, ch, io[ch]))
                    std::fill_n (io[ch].wet != nullptr ? io[ch].wet : scratch.wet[chunk.slot][ch], chunk.numFrames, 0.0f);
                else
                    saturatorPass (chunk, scratch, ch, io[ch]);
            }
        }

        template <int numChannels>
        void process (const Chunk* start, const Chunk* finish, KernelScratch& scratch) noexcept
        {
            recursionsPass<numChannels> (start, finish, scratch);

            if (finish != nullptr)
                for (int ch = 0; ch < numChannels; ++ch)
                    mixPass (*finish, scratch, ch);

            if (start == nullptr)
                return;

            keepTanhBias (scratch);
            saturateChunk<numChannels> (*start, scratch);
        }

        /** The oversampled path of one chunk: the high-pass from the input, the
            band through the oversampler with this kernel's saturator at the top
            rate, and the DC blocker and the mix onto the chunk's audio.
        */
        template <int numChannels>
        void processOversampled (const Chunk& chunk, const float* const* input, Oversampler& os, KernelScratch& scratch) noexcept
        {
            const auto n = chunk.numFrames;
            auto source = chunk;

            for (int ch = 0; ch < numChannels; ++ch)
                source.audio[ch] = const_cast<float*> (input[ch]); // only read

            recursionsPass<numChannels> (&source, nullptr, scratch);

            // The band, rounded to the audio's precision, goes up from the first line.
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto* __restrict band = scratch.argument[ch] + first;
                auto* __restrict line = os.channels[(std::size_t) ch].upInput (0);

#pragma omp simd
                for (int i = 0; i < n; ++i)
                    line[i] = (float) band[i];
            }

            keepTanhBias (scratch);
            const auto shift = numStages (os.choice);
            float* wet[maxChannels] { scratch.wet[chunk.slot][0], scratch.wet[chunk.slot][numChannels - 1] };

            // The top rate in runs of a chunk's length through the same passes,
            // reading the top-rate band and writing the top-rate wet signal in
            // place; the band comes down into the chunk's wet rows after them.
            runOversampledBand (os, numChannels, n, wet, [&] (const float* const* band, float* const* out, int count)
                                {
                for (int from = 0; from < count; from += maxChunkFrames)
                {
                    Chunk top;
                    top.numChannels = numChannels;
                    top.numFrames = std::min (maxChunkFrames, count - from);
                    top.channels = os.topStates.data();
                    top.driveMoving = chunk.driveMoving;
                    top.drive = chunk.drive;

                    if (chunk.driveMoving)
                    {
                        for (int i = 0; i < top.numFrames; ++i)
                            os.topDrive[(std::size_t) i] = chunk.drive[(from + i) >> shift];

                        top.drive = os.topDrive.data();
                    }

                    // Straight from the top-rate band into the top-rate wet lines.
                    BandIo io[maxChannels] {};

                    for (int ch = 0; ch < numChannels; ++ch)
                        io[ch] = { band[ch] + from, out[ch] + from };

                    saturateChunk<numChannels> (top, scratch, io);
                } });

            recursionsPass<numChannels> (nullptr, &chunk, scratch);

            for (int ch = 0; ch < numChannels; ++ch)
                mixPass (chunk, scratch, ch);
        }
    }

    void processChunk (const Chunk* start, const Chunk* finish, KernelScratch& scratch) noexcept
    {
        const auto numChannels = start != nullptr ? start->numChannels : finish->numChannels;

        if (numChannels == 2)
            process<2> (start, finish, scratch);
        else
            process<1> (start, finish, scratch);
    }

    void processOversampledChunk (const Chunk& chunk, const float* const* input, Oversampler& os, KernelScratch& scratch) noexcept
    {
        if (chunk.numChannels == 2)
            processOversampled<2> (chunk, input, os, scratch);
        else
            processOversampled<1> (chunk, input, os, scratch);
    }

} // namespace dsp::GLIMRA_KERNEL
