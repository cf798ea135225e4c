// Subnormal numbers flushed to zero where the engine runs: the CPU (or the
// emulator a cross build's tests run in) obeys the flush this project sets,
// and the LV2 module, opened through its C interface as a host opens it,
// keeps it in force for the whole of run() and gives the host its mode back.
// No JUCE: this runs in the engine's own test binary on every architecture.

#include "dsp/FlushDenormals.h"
#include "support/Signals.h"

#include <lv2/core/lv2.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <string>

using namespace testing_support;

namespace
{
    /** A product the compiler cannot fold: 1e-38 / 64 is subnormal unless flushed. */
    float subnormalProduct()
    {
        volatile float small = 1.0e-38f, scale = 1.0f / 64.0f;
        return small * scale;
    }

    bool hasSubnormal (const std::vector<float>& samples)
    {
        for (auto x : samples)
            if (std::fpclassify (x) == FP_SUBNORMAL)
                return true;

        return false;
    }

    /** The built DSP module, stereo at 48 kHz, playing at MIX 100 %. */
    struct Lv2Module
    {
        explicit Lv2Module (int frames)
            : handle (dlopen ((std::string (GLIMRA_LV2_BUNDLE_PATH) + "/glimra_dsp.so").c_str(), RTLD_NOW | RTLD_LOCAL)),
              audio (4, std::vector<float> ((size_t) frames))
        {
            if (handle == nullptr)
                return;

            if (auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (handle, "lv2_descriptor")))
                descriptor = entry (0);

            if (descriptor == nullptr || (instance = descriptor->instantiate (descriptor, 48000.0, GLIMRA_LV2_BUNDLE_PATH, nullptr)) == nullptr)
                return;

            for (uint32_t port = 0; port < 4; ++port)
                descriptor->connect_port (instance, port, audio[port].data());

            for (uint32_t port = 4; port < 10; ++port)
                descriptor->connect_port (instance, port, &controls[port - 4]);

            descriptor->activate (instance);
        }

        ~Lv2Module()
        {
            if (instance != nullptr)
            {
                descriptor->deactivate (instance);
                descriptor->cleanup (instance);
            }

            if (handle != nullptr)
                dlclose (handle);
        }

        void run() { descriptor->run (instance, (uint32_t) audio[0].size()); }

        void* handle;
        const LV2_Descriptor* descriptor = nullptr;
        LV2_Handle instance = nullptr;
        std::vector<std::vector<float>> audio;
        //           freq     amount  mix     level_in enabled level_out
        float controls[6] { 3000.0f, 100.0f, 100.0f, 0.0f, 1.0f, 0.0f };
    };
}

TEST (Denormals, TheProcessorFlushesWhenToldAndOnlyThen)
{
    if (! dsp::canFlushDenormals)
        GTEST_SKIP() << "no flush on this platform";

    ASSERT_FALSE (dsp::denormalsAreFlushed()) << "the test starts in the C library's default mode";
    EXPECT_EQ (std::fpclassify (subnormalProduct()), FP_SUBNORMAL);

    {
        const dsp::ScopedFlushDenormals flush;
        EXPECT_TRUE (dsp::denormalsAreFlushed());
        EXPECT_EQ (subnormalProduct(), 0.0f);
    }

    EXPECT_FALSE (dsp::denormalsAreFlushed());
    EXPECT_EQ (std::fpclassify (subnormalProduct()), FP_SUBNORMAL);
}

TEST (Denormals, TheLv2ModuleFlushesDuringRunAndRestoresTheHostsMode)
{
    struct Case
    {
        const char* name;
        bool hostFlushes; // hosts may run plug-ins with the flush on or off
        bool decaying; // sinking into the subnormal range, or subnormal throughout
    };

    const Case cases[] {
        { "subnormal input, host not flushing", false, false },
        { "subnormal input, host flushing", true, false },
        { "decaying into the subnormal range, host not flushing", false, true },
    };

    constexpr int frames = 48000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Lv2Module module (frames);
        ASSERT_NE (module.instance, nullptr) << dlerror();

        for (int ch = 0; ch < 2; ++ch)
        {
            auto& in = module.audio[(size_t) ch];

            if (c.decaying) // from 1e-35 to below the smallest subnormal, alternating in sign
                for (int i = 0; i < frames; ++i)
                    in[(size_t) i] = (i % 2 == 0 ? 1.0e-35f : -1.0e-35f) * std::pow (10.0f, -11.0f * (float) i / frames) / (float) (ch + 1);
            else
                for (int i = 0; i < frames; ++i)
                    in[(size_t) i] = (i % 2 == 0 ? 1.0e-39f : -3.0e-40f) * (float) (ch + 1);
        }

        ASSERT_TRUE (hasSubnormal (module.audio[0]));

        const auto callersMode = c.hostFlushes ? dsp::readFloatControl() | dsp::flushBits : dsp::readFloatControl();
        const auto original = dsp::readFloatControl();
        dsp::writeFloatControl (callersMode);
        module.run();
        const auto modeAfter = dsp::readFloatControl();
        dsp::writeFloatControl (original);

        EXPECT_EQ (modeAfter, callersMode);

        for (int ch = 2; ch < 4; ++ch)
        {
            EXPECT_FALSE (hasSubnormal (module.audio[(size_t) ch]));

            // Unflushed, out = in + band would be the subnormal input itself. Flushed,
            // the input reads as zero inside run, and silence gives exactly zero.
            if (dsp::canFlushDenormals && ! c.decaying)
                EXPECT_EQ (peak ({ module.audio[(size_t) ch] }), 0.0f);
        }
    }
}
