// The LV2's meter ports as a window reads them: hosts hand the window a
// meter's port before the plug-in has ever run (Qtractor sends 0 on opening a
// session), and the window must not show that as a full-scale peak. The DSP
// module, opened through its C interface as a host opens it, never writes the
// value hosts hold before; the window takes no value until it has seen
// another. No JUCE: this runs in the engine's own test binary.

#include "Ports.h"

#include <lv2/core/lv2.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace
{
    /** The built DSP module, stereo at 48 kHz, bypassed, so that the
        output's peak is the input's.
    */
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

            for (uint32_t port = Lv2Ports::freq; port < Lv2Ports::count; ++port)
                descriptor->connect_port (instance, port, &controls[port]);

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
        float controls[Lv2Ports::count] {};
    };
}

TEST (Lv2Meters, ARunNeverWritesTheValueHostsHoldBeforeTheFirstRun)
{
    struct Case
    {
        const char* what;
        float peak; // of a square wave on both inputs
        float decibels; // the meters should read
    };

    const Case cases[] {
        { "silence", 0.0f, Lv2Ports::meterFloorDb },
        { "a full-scale square, exactly 0 dBFS", 1.0f, 0.0f },
        { "half scale", 0.5f, -6.0206f },
        { "past the ceiling", 100.0f, Lv2Ports::meterCeilingDb },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Lv2Module module (512);
        ASSERT_NE (module.instance, nullptr) << dlerror();
        module.controls[Lv2Ports::freq] = 3000.0f;
        module.controls[Lv2Ports::enabled] = 0.0f;
        module.controls[Lv2Ports::inputLevel] = module.controls[Lv2Ports::outputLevel] = Lv2Ports::meterUnwrittenValue;

        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < module.audio[(size_t) ch].size(); ++i)
                module.audio[(size_t) ch][i] = (i / 24) % 2 == 0 ? c.peak : -c.peak;

        module.run();

        for (const auto port : { Lv2Ports::inputLevel, Lv2Ports::outputLevel })
        {
            const auto value = module.controls[port];
            EXPECT_NE (std::fpclassify (value - Lv2Ports::meterUnwrittenValue), FP_ZERO) << "port " << port << " wrote " << value;
            EXPECT_NEAR (value, c.decibels, 1.0e-3f) << "port " << port;
        }
    }
}

TEST (Lv2Meters, AWindowShowsNoLevelUntilThePluginHasWrittenOne)
{
    struct Case
    {
        const char* what;
        std::vector<float> sent; // port values, in the order the host sends them
        std::vector<std::optional<float>> shown; // the peak the window takes for each
    };

    const std::optional<float> none;
    const Case cases[] {
        { "the host's zeros before the first run", { 0.0f, 0.0f, 0.0f }, { none, none, none } },
        { "then the plug-in runs on silence", { 0.0f, -60.0f, -6.0f }, { none, 0.0f, 0.501187f } },
        { "a first value from a running plug-in", { -20.0f }, { 0.1f } },
        { "a host that starts from the ports' default", { -60.0f, 0.0f }, { 0.0f, 1.0f } },
        { "after a written level, 0 dBFS is a level", { -1.0e-6f, 0.0f, 18.0f }, { 1.0f, 1.0f, 7.943282f } },
        { "a value that is not a number", { NAN }, { 0.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Lv2Ports::MeterReading reading;

        for (size_t i = 0; i < c.sent.size(); ++i)
        {
            const auto peak = reading.peakFor (c.sent[i]);
            ASSERT_EQ (peak.has_value(), c.shown[i].has_value()) << "value " << i << " (" << c.sent[i] << ")";

            if (peak.has_value())
                EXPECT_NEAR (*peak, *c.shown[i], 1.0e-5f) << "value " << i << " (" << c.sent[i] << ")";
        }
    }
}
