#include "Plugin.h"

#include "dsp/FlushDenormals.h"
#include "dsp/MeteredBlock.h"

#include <algorithm>
#include <cmath>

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
    const auto* port = ports[Lv2Ports::parameterPorts[index]];
    const auto portValue = port != nullptr ? Lv2Ports::parameterValue (index, *port) : entry.defaultValue;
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
    static_assert (Lv2Ports::parameterPorts[0] == Lv2Ports::freq && Lv2Ports::parameterPorts[1] == Lv2Ports::amount
                   && Lv2Ports::parameterPorts[2] == Lv2Ports::mix && Lv2Ports::parameterPorts[3] == Lv2Ports::enabled);

    dsp::Settings s;
    s.freqHz = parameter (0);
    s.amountPercent = parameter (1);
    s.mixPercent = parameter (2);
    s.bypass = parameter (3) >= 0.5f; // the plain bypass, 0 or 1

    if (const auto* port = ports[Lv2Ports::oversampling])
        s.oversampling = dsp::oversamplingForIndex (Params::oversampling.indexFor (*port));

    return s;
}

void Lv2Plugin::run (std::uint32_t numFrames) noexcept
{
    const dsp::ScopedFlushDenormals flush; // as the VST3 runs the engine
    const auto settings = readSettings();

    const float* inputs[] { ports[Lv2Ports::inputLeft], ports[Lv2Ports::inputRight] };
    float* outputs[] { ports[Lv2Ports::outputLeft], ports[Lv2Ports::outputRight] };

    // The latency of the choice being played, which hosts read after each run.
    if (auto* port = ports[Lv2Ports::latency])
        *port = (float) dsp::latencyFrames (settings.oversampling);

    if (outputs[0] == nullptr || outputs[1] == nullptr)
        return;

    if (needsPrepare)
    {
        engine.prepare (sampleRate, settings);
        needsPrepare = false;
    }

    dsp::BlockPeaks peaks;
    float* audio[] { stretch[0].data(), stretch[1].data() };

    // A host may hand one buffer to an input and an output, of the same
    // channel or not: each stretch of frames is read from every input before
    // anything is written to an output. The engine's output does not depend
    // on where a block is cut, so the stretches sound as one block would.
    for (std::uint32_t start = 0; start < numFrames; start += stretchFrames)
    {
        const auto n = std::min (stretchFrames, numFrames - start);

        for (int ch = 0; ch < 2; ++ch)
        {
            if (inputs[ch] == nullptr)
                std::fill_n (audio[ch], n, 0.0f);
            else
                std::copy_n (inputs[ch] + start, n, audio[ch]);
        }

        const auto stretchPeaks = dsp::processMetered (engine, audio, 2, (int) n, settings);
        peaks.input = std::max (peaks.input, stretchPeaks.input);
        peaks.output = std::max (peaks.output, stretchPeaks.output);

        for (int ch = 0; ch < 2; ++ch)
            std::copy_n (audio[ch], n, outputs[ch] + start);
    }

    // The meters' ports declare a range in dBFS; a louder peak reads as its top.
    if (auto* port = ports[Lv2Ports::inputLevel])
        *port = Lv2Ports::meterPortValue (peaks.input);

    if (auto* port = ports[Lv2Ports::outputLevel])
        *port = Lv2Ports::meterPortValue (peaks.output);
}
