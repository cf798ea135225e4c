// The built LV2 module's run, as a host calls it (lilv's run is this call):
// 512-frame stereo blocks, with the inputs and outputs apart and sharing
// buffers, playing and bypassed. Bypassed, a run is only what the module adds
// around the engine: reading the inputs into its stretch, the meters, writing
// the outputs. And each Oversampling choice at 16, 64 and 512-frame blocks,
// per frame: what a call costs on top of its frames.

#include <lv2/core/lv2.h>

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;

    struct Module
    {
        Module() : handle (dlopen ((std::string (GLIMRA_LV2_BUNDLE_PATH) + "/glimra_dsp.so").c_str(), RTLD_NOW | RTLD_LOCAL))
        {
            if (handle != nullptr)
                if (auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (handle, "lv2_descriptor")))
                    descriptor = entry (0);
        }

        ~Module()
        {
            if (handle != nullptr)
                dlclose (handle);
        }

        void* handle;
        const LV2_Descriptor* descriptor = nullptr;
    };

    void lv2Run (benchmark::State& state, bool inPlace, bool enabled, int oversampling = 0)
    {
        const auto blockSize = state.range (0);

        static Module module;

        if (module.descriptor == nullptr)
        {
            state.SkipWithError ("the LV2 module did not load");
            return;
        }

        const auto& d = *module.descriptor;
        auto* instance = d.instantiate (&d, sampleRate, "", nullptr);
        std::vector<std::vector<float>> audio (4, std::vector<float> (blockSize)), source (2, std::vector<float> (blockSize));
        std::mt19937 random (1);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

        for (auto& channel : source)
            for (auto& x : channel)
                x = noise (random);

        // freq, amount, mix, level_in, enabled, level_out, oversampling, latency
        float controls[8] { 3000.0f, 40.0f, 35.0f, 0.0f, enabled ? 1.0f : 0.0f, 0.0f, (float) oversampling, 0.0f };

        for (uint32_t port = 0; port < 4; ++port)
            d.connect_port (instance, port, audio[inPlace ? port % 2 : port].data());

        for (uint32_t port = 4; port < 12; ++port)
            d.connect_port (instance, port, &controls[port - 4]);

        d.activate (instance);
        d.run (instance, blockSize); // the fade of a bypass ends here

        // Each block starts from the same input, in place too (where the last
        // output would otherwise come back as the next input, louder each time).
        for (auto _ : state)
        {
            std::copy (source[0].begin(), source[0].end(), audio[0].begin());
            std::copy (source[1].begin(), source[1].end(), audio[1].begin());
            d.run (instance, blockSize);
            benchmark::DoNotOptimize (audio[inPlace ? 0 : 2].data());
        }

        d.cleanup (instance);
        const auto frames = (double) state.iterations() * (double) blockSize;
        state.counters["ns_per_sample"] = benchmark::Counter (frames * 2.0 * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["ns_per_frame"] = benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

BENCHMARK_CAPTURE (lv2Run, apart, false, true)->Arg (512);
BENCHMARK_CAPTURE (lv2Run, in_place, true, true)->Arg (512);
BENCHMARK_CAPTURE (lv2Run, apart_bypassed, false, false)->Arg (512);
BENCHMARK_CAPTURE (lv2Run, in_place_bypassed, true, false)->Arg (512);
BENCHMARK_CAPTURE (lv2Run, apart_off, false, true, 0)->Arg (16)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (lv2Run, apart_x2, false, true, 1)->Arg (16)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (lv2Run, apart_x4, false, true, 2)->Arg (16)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (lv2Run, apart_x8, false, true, 3)->Arg (16)->Arg (64)->Arg (512);
