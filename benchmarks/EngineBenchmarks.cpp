// The engine's speed, kernel by kernel, beside two yardsticks measured in the
// same run: the reference (the scalar kernel: the plain per-sample loop that
// defines the algorithm) and the floor (the filter recursions and one vector
// log cosh per sample, nothing else). Counters: ns per channel-sample and
// times real time at 48 kHz.

#include "FloorKernel.h"
#include "dsp/Engine.h"
#include "dsp/FlushDenormals.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
    constexpr double sampleRate = 48000.0;

    enum class Motion
    {
        steady,
        freq,
        mix,
        amount,
        silence,
        bypassed
    };

    // ns_per_sample counts every channel's samples, while x_realtime counts only frames against 48
    // kHz.
    void setCounters (benchmark::State& state, int blockSize, int channels)
    {
        const auto samples = (double) state.iterations() * blockSize * channels;
        state.counters["ns_per_sample"] = benchmark::Counter (samples * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate, benchmark::Counter::kIsRate);
    }

    // Holds a fixed noise source and the working copy the engine writes into, with channel
    // pointers in the form process takes.
    struct Block
    {
        // audio starts as a copy of source, so both have the same shape.
        Block (int channels, int blockSize, bool silent)
            : source ((size_t) channels, std::vector<float> ((size_t) blockSize)), audio (source)
        {
            std::mt19937 random (1);
            std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

            for (auto& channel : source)
                for (auto& x : channel)
                    x = silent ? 0.0f : noise (random);

            // The pointers are taken once; audio is never resized afterwards, so they stay valid
            // across every refill.
            for (auto& channel : audio)
                pointers.push_back (channel.data());
        }

        // Restores the input before each call, so the engine never processes its own output.
        void refill()
        {
            for (size_t ch = 0; ch < source.size(); ++ch)
                std::copy (source[ch].begin(), source[ch].end(), audio[ch].begin());
        }

        std::vector<std::vector<float>> source, audio;
        std::vector<float*> pointers;
    };

    void engine (benchmark::State& state, dsp::InstructionSet set, int channels, Motion motion, dsp::Oversampling oversampling = dsp::Oversampling::off)
    {
        const auto blockSize = (int) state.range (0);

        // A kernel the CPU cannot run is reported as an error instead of being timed.
        if (! dsp::isSupported (set))
        {
            state.SkipWithError ("not supported by this CPU");
            return;
        }

        // Starting values are 3 kHz, with the amount 40 and mix 35 that the moving cases return to
        // on every other block; bypass and oversampling come from the case.
        dsp::Settings settings { 3000.0f, 40.0f, 35.0f, motion == Motion::bypassed, oversampling };
        dsp::Engine e (set);
        e.prepare (sampleRate, settings);
        Block block (channels, blockSize, motion == Motion::silence);
        // Flush-to-zero stays on for the whole timed loop.
        const dsp::ScopedFlushDenormals flush; // as the processor runs the engine
        int n = 0;

        for (auto _ : state)
        {
            // Moving: a new target every block, so the glide never ends.
            const auto flip = (++n & 1) != 0;

            // Only the field named by the case swings between two values; the steady, silent and
            // bypassed cases keep theirs.
            switch (motion)
            {
                case Motion::freq: settings.freqHz = flip ? 6000.0f : 3000.0f; break;
                case Motion::mix: settings.mixPercent = flip ? 70.0f : 35.0f; break;
                case Motion::amount: settings.amountPercent = flip ? 80.0f : 40.0f; break;
                case Motion::steady:
                case Motion::silence:
                case Motion::bypassed: break;
            }

            block.refill();
            // The same settings object is passed on every block.
            e.process (block.pointers.data(), channels, blockSize, settings);
            benchmark::DoNotOptimize (block.audio[0].data());
        }

        setCounters (state, blockSize, channels);
    }

    // Always stereo, because FloorScratch holds two channels; the block size must not exceed
    // FloorScratch::frames (512).
    void floor (benchmark::State& state, void (*run) (float* const*, int, floor_kernel::FloorScratch&) noexcept)
    {
        const auto blockSize = (int) state.range (0);
        Block block (2, blockSize, false);
        // run reads logCosh before refilling it, so each block uses the previous block's values;
        // the scratch therefore lives outside the loop.
        floor_kernel::FloorScratch scratch;
        const dsp::ScopedFlushDenormals flush; // as the processor runs the engine

        for (auto _ : state)
        {
            block.refill();
            run (block.pointers.data(), blockSize, scratch);
            benchmark::DoNotOptimize (block.audio[0].data());
        }

        setCounters (state, blockSize, 2);
    }

    using IS = dsp::InstructionSet;
}

// Every kernel, and the reference (scalar), stereo at 512.
BENCHMARK_CAPTURE (engine, stereo_steady_scalar, IS::scalar, 2, Motion::steady)->Arg (512);
#if GLIMRA_NEON_KERNEL
// Registered only in builds with the NEON kernel.
BENCHMARK_CAPTURE (engine, stereo_steady_neon, IS::neon, 2, Motion::steady)->Arg (512);
#endif
#if GLIMRA_X86_KERNELS
BENCHMARK_CAPTURE (engine, stereo_steady_sse41, IS::sse41, 2, Motion::steady)->Arg (512);
BENCHMARK_CAPTURE (engine, stereo_steady_avx2, IS::avx2, 2, Motion::steady)->Arg (512);
BENCHMARK_CAPTURE (engine, stereo_steady_avx512, IS::avx512, 2, Motion::steady)->Arg (512);

// The floor kernels run at the same size, to set beside the engine kernels above.
BENCHMARK_CAPTURE (floor, stereo_sse41, floor_kernel::sse41::run)->Arg (512);
BENCHMARK_CAPTURE (floor, stereo_avx2, floor_kernel::avx2::run)->Arg (512);
BENCHMARK_CAPTURE (floor, stereo_avx512, floor_kernel::avx512::run)->Arg (512);
#endif

// The CPU's best kernel: block sizes, mono, moving settings, silence, bypass.
BENCHMARK_CAPTURE (engine, stereo_steady_best, dsp::getBestInstructionSet(), 2, Motion::steady)->Arg (16)->Arg (32)->Arg (64)->Arg (128)->Arg (512)->Arg (2048);
// getBestInstructionSet is called at registration, before any benchmark runs.
BENCHMARK_CAPTURE (engine, mono_steady_best, dsp::getBestInstructionSet(), 1, Motion::steady)->Arg (32)->Arg (128)->Arg (512)->Arg (2048);
BENCHMARK_CAPTURE (engine, stereo_freq_moving_best, dsp::getBestInstructionSet(), 2, Motion::freq)->Arg (512);
BENCHMARK_CAPTURE (engine, stereo_mix_moving_best, dsp::getBestInstructionSet(), 2, Motion::mix)->Arg (512);
BENCHMARK_CAPTURE (engine, stereo_amount_moving_best, dsp::getBestInstructionSet(), 2, Motion::amount)->Arg (512);
BENCHMARK_CAPTURE (engine, stereo_silence_best, dsp::getBestInstructionSet(), 2, Motion::silence)->Arg (512);
BENCHMARK_CAPTURE (engine, stereo_bypassed_best, dsp::getBestInstructionSet(), 2, Motion::bypassed)->Arg (512);

// Each Oversampling choice beside Off, stereo, steady: at 512 for the cost
// against Off, at 16 and 64 for what a call costs on top of its frames.
BENCHMARK_CAPTURE (engine, stereo_steady_x2_best, dsp::getBestInstructionSet(), 2, Motion::steady, dsp::Oversampling::x2)->Arg (16)->Arg (64)->Arg (512);
// At 16 and 64 frames, the fixed cost per call is spread over few samples, so it shows clearly.
BENCHMARK_CAPTURE (engine, stereo_steady_x4_best, dsp::getBestInstructionSet(), 2, Motion::steady, dsp::Oversampling::x4)->Arg (16)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (engine, stereo_steady_x8_best, dsp::getBestInstructionSet(), 2, Motion::steady, dsp::Oversampling::x8)->Arg (16)->Arg (64)->Arg (512);
// The reference kernel at 4x, to set beside the best kernel at 4x.
BENCHMARK_CAPTURE (engine, stereo_steady_x4_scalar, IS::scalar, 2, Motion::steady, dsp::Oversampling::x4)->Arg (512);
BENCHMARK_CAPTURE (engine, stereo_amount_moving_x4_best, dsp::getBestInstructionSet(), 2, Motion::amount, dsp::Oversampling::x4)->Arg (512);
BENCHMARK_CAPTURE (engine, stereo_bypassed_x4_best, dsp::getBestInstructionSet(), 2, Motion::bypassed, dsp::Oversampling::x4)->Arg (512);
