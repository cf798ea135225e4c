// The built LV2 module's run, as a host calls it: 512-frame stereo blocks,
// with the inputs and outputs apart and sharing buffers, playing and
// bypassed. Bypassed, a run is only what the module adds around the engine:
// reading the inputs into its stretch, the meters, writing the outputs.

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
    constexpr int blockSize = 512;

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

    void lv2Run (benchmark::State& state, bool inPlace, bool enabled)
    {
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

        float controls[6] { 3000.0f, 40.0f, 35.0f, 0.0f, enabled ? 1.0f : 0.0f, 0.0f };

        for (uint32_t port = 0; port < 4; ++port)
            d.connect_port (instance, port, audio[inPlace ? port % 2 : port].data());

        for (uint32_t port = 4; port < 10; ++port)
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
        const auto samples = (double) state.iterations() * blockSize * 2;
        state.counters["ns_per_sample"] = benchmark::Counter (samples * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

BENCHMARK_CAPTURE (lv2Run, apart, false, true);
BENCHMARK_CAPTURE (lv2Run, in_place, true, true);
BENCHMARK_CAPTURE (lv2Run, apart_bypassed, false, false);
BENCHMARK_CAPTURE (lv2Run, in_place_bypassed, true, false);
