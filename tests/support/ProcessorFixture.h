#pragma once

#include "PluginProcessor.h"
#include "support/ReferenceModel.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace testing_support
{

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
