#pragma once

#include "PluginProcessor.h"
#include "support/ReferenceModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace testing_support
{

using Channels = std::vector<std::vector<float>>;

/** A deterministic test signal: two tones, a burst of noise and a step. */
inline Channels makeSignal (int numChannels, int numSamples, double rate, unsigned seed = 7, float level = 0.5f)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    Channels signal ((size_t) numChannels, std::vector<float> ((size_t) numSamples));

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = (double) i / rate;
            auto x = 0.6 * std::sin (2.0 * M_PI * 220.0 * t + ch) + 0.3 * std::sin (2.0 * M_PI * 5100.0 * t);

            if (i > numSamples / 3 && i < numSamples / 2)
                x += 0.5 * noise (random);

            signal[(size_t) ch][(size_t) i] = level * (float) x;
        }

    return signal;
}

/** Sets a parameter by its plain value and returns the plain value the audio
    thread will read, after the parameter's own snapping.
*/
inline float setPlain (GlimraProcessor& processor, const char* id, float plain)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    return processor.apvts.getRawParameterValue (id)->load();
}

inline reference::Settings applySettings (GlimraProcessor& processor, const reference::Settings& wanted)
{
    reference::Settings read;
    read.freq = setPlain (processor, "freq", wanted.freq);
    read.amount = setPlain (processor, "amount", wanted.amount);
    read.mix = setPlain (processor, "mix", wanted.mix);
    read.bypass = setPlain (processor, "bypass", wanted.bypass ? 1.0f : 0.0f) >= 0.5f;
    return read;
}

/** Runs samples [start, start + num) of the signal through the processor in
    one block, in place.
*/
inline void processSection (GlimraProcessor& processor, Channels& signal, int start, int num)
{
    const auto numChannels = (int) signal.size();
    std::vector<float*> pointers;

    for (auto& channel : signal)
        pointers.push_back (channel.data() + start);

    juce::AudioBuffer<float> buffer (pointers.data(), numChannels, num);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

/** Cuts [start, start + num) out of a signal, and pastes it back. */
inline Channels slice (const Channels& signal, int start, int num)
{
    Channels part;

    for (const auto& channel : signal)
        part.emplace_back (channel.begin() + start, channel.begin() + start + num);

    return part;
}

inline void paste (Channels& signal, const Channels& part, int start)
{
    for (size_t ch = 0; ch < signal.size(); ++ch)
        std::copy (part[ch].begin(), part[ch].end(), signal[ch].begin() + start);
}

inline float peak (const Channels& signal)
{
    auto result = 0.0f;

    for (const auto& channel : signal)
        for (auto x : channel)
            result = std::max (result, std::abs (x));

    return result;
}

/** Every kernel computes the model's formulas; they agree to this on the
    float output (the vector math may round its last bit differently).
*/
constexpr float kernelTolerance = 2.5e-7f;

inline float largestDifference (const Channels& a, const Channels& b)
{
    auto result = 0.0f;

    for (size_t ch = 0; ch < a.size(); ++ch)
        for (size_t i = 0; i < a[ch].size(); ++i)
            result = std::max (result, std::abs (a[ch][i] - b[ch][i]));

    return result;
}

inline bool allFinite (const Channels& signal)
{
    for (const auto& channel : signal)
        for (auto x : channel)
            if (! std::isfinite (x))
                return false;

    return true;
}

/** A processor set to a layout of one or two channels, given its settings
    and then prepared, as a host activates a plug-in whose project is loaded.
*/
inline std::unique_ptr<GlimraProcessor> makePrepared (int numChannels, double rate, int blockSize,
                                                      const reference::Settings& settings = {})
{
    auto processor = std::make_unique<GlimraProcessor>();
    applySettings (*processor, settings);
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    EXPECT_TRUE (processor->setBusesLayout (layout));

    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    return processor;
}

} // namespace testing_support
