#include "Plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

namespace
{
    /** Flush-to-zero and denormals-are-zero for one run, as the VST3 runs the engine. */
    struct ScopedFlushDenormals
    {
        ScopedFlushDenormals() noexcept    { _mm_setcsr (saved | 0x8040); }
        ~ScopedFlushDenormals() noexcept   { _mm_setcsr (saved); }
        const unsigned saved = _mm_getcsr();
    };

    float peakOf (const float* samples, std::uint32_t n) noexcept
    {
        float peak = 0.0f;

        for (std::uint32_t i = 0; i < n; ++i)
            peak = std::max (peak, std::abs (samples[i]));

        return peak;
    }
}

Lv2Plugin::Lv2Plugin (double rate) noexcept : sampleRate (rate) {}

void Lv2Plugin::connect (std::uint32_t port, void* data) noexcept
{
    if (port < Lv2Ports::count)
        ports[port] = static_cast<float*> (data);
}

void Lv2Plugin::activate() noexcept
{
    // Ports hold their values only during run(): the engine starts there, at
    // the settings of the first block, with no glide.
    needsPrepare = true;
}

void Lv2Plugin::holdValues (const LegacyState::Values& values) noexcept
{
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i].has_value())
            held[i] = { true, *values[i], false, 0.0f };
}

float Lv2Plugin::parameter (std::size_t index) noexcept
{
    const auto& entry = Params::table[index];
    const auto* port = ports[Lv2Ports::firstParameter + index];
    const auto portValue = port != nullptr ? *port : entry.defaultValue;
    auto& h = held[index];

    if (h.active)
    {
        if (! h.portSeen)
            h = { true, h.value, true, portValue };
        else if (portValue != h.portValue)
            h.active = false;
    }

    return Params::legalise (entry, h.active ? h.value : portValue);
}

dsp::Settings Lv2Plugin::readSettings() noexcept
{
    const auto hostEnabled = ports[Lv2Ports::enabled] == nullptr || *ports[Lv2Ports::enabled] >= 0.5f;

    dsp::Settings s;
    s.freqHz = parameter (0);
    s.amountPercent = parameter (1);
    s.mixPercent = parameter (2);
    s.bypass = parameter (3) >= 0.5f || ! hostEnabled;
    return s;
}

void Lv2Plugin::run (std::uint32_t numFrames) noexcept
{
    const ScopedFlushDenormals flush;
    const auto settings = readSettings();

    float* inputs[] { ports[Lv2Ports::inputLeft], ports[Lv2Ports::inputRight] };
    float* outputs[] { ports[Lv2Ports::outputLeft], ports[Lv2Ports::outputRight] };
    float inputPeak = 0.0f;

    // The engine works in place: the output takes the input first (hosts may
    // hand the same buffer for both).
    for (int ch = 0; ch < 2; ++ch)
    {
        if (outputs[ch] == nullptr)
            return;

        if (inputs[ch] == nullptr)
            std::memset (outputs[ch], 0, numFrames * sizeof (float));
        else
        {
            inputPeak = std::max (inputPeak, peakOf (inputs[ch], numFrames));

            if (inputs[ch] != outputs[ch])
                std::memmove (outputs[ch], inputs[ch], numFrames * sizeof (float));
        }
    }

    if (needsPrepare)
    {
        engine.prepare (sampleRate, settings);
        needsPrepare = false;
    }

    const auto processed = engine.process (outputs, 2, (int) numFrames, settings);
    const auto outputPeak = processed ? std::max (peakOf (outputs[0], numFrames), peakOf (outputs[1], numFrames)) : inputPeak;

    if (auto* port = ports[Lv2Ports::inputLevel])
        *port = inputPeak;

    if (auto* port = ports[Lv2Ports::outputLevel])
        *port = outputPeak;
}
