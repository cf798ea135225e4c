#include "PluginProcessor.h"

#include "ParameterText.h"
#include "PluginEditor.h"
#include "Presets.h"
#include "StateFormat.h"

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout Params::createLayout()
{
    const auto frequencyText = [] (float value, int) { return ParameterText::frequency (value); };
    const auto frequencyValue = [] (const juce::String& text) { return ParameterText::parseFrequency (text); };
    const auto percentText = [] (float value, int) { return ParameterText::percent (value); };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "freq", 1 }, "Freq",
        juce::NormalisableRange<float> (1500.0f, 12000.0f, 1.0f, 0.5f), 3000.0f,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (frequencyText)
                                             .withValueFromStringFunction (frequencyValue)));

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "amount", 1 }, "Amount",
        juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f, 1.0f), 40.0f,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (percentText)));

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "mix", 1 }, "Mix",
        juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f, 1.0f), 35.0f,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (percentText)));

    layout.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { "bypass", 1 }, "Bypass", false, juce::AudioParameterBoolAttributes()));

    return layout;
}

//==============================================================================
GlimraProcessor::GlimraProcessor()
    : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", Params::createLayout()),
      bypassValue (*apvts.getRawParameterValue ("bypass")),
      freqValue (*apvts.getRawParameterValue ("freq")),
      amountValue (*apvts.getRawParameterValue ("amount")),
      mixValue (*apvts.getRawParameterValue ("mix"))
{
}

GlimraProcessor::~GlimraProcessor() = default;

//==============================================================================
const juce::String GlimraProcessor::getName() const    { return "QEL GLIMRA"; }
double GlimraProcessor::getTailLengthSeconds() const   { return 0.0; }
bool GlimraProcessor::acceptsMidi() const              { return false; }
bool GlimraProcessor::producesMidi() const             { return false; }
bool GlimraProcessor::isMidiEffect() const             { return false; }

juce::AudioProcessorEditor* GlimraProcessor::createEditor()  { return new GlimraEditor (*this); }
bool GlimraProcessor::hasEditor() const                      { return true; }

bool GlimraProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                   : layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    const auto in = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                 : layouts.getMainInputChannelSet();
    return in == out;
}

//==============================================================================
dsp::Settings GlimraProcessor::readSettings() const noexcept
{
    dsp::Settings settings;
    settings.freqHz = freqValue.load (std::memory_order_relaxed);
    settings.amountPercent = amountValue.load (std::memory_order_relaxed);
    settings.mixPercent = mixValue.load (std::memory_order_relaxed);
    settings.bypass = bypassValue.load (std::memory_order_relaxed) >= 0.5f;
    return settings;
}

void GlimraProcessor::prepareToPlay (double sampleRate, int)
{
    // The engine works in chunks of its own, so the block size needs no scratch.
    engine.prepare (sampleRate, readSettings());
}

void GlimraProcessor::releaseResources() {}

void GlimraProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numOutputs = getTotalNumOutputChannels();

    for (auto ch = getTotalNumInputChannels(); ch < numOutputs; ++ch)
        buffer.clear (ch, 0, numSamples);

    const auto peakOf = [&buffer, numSamples] { return numSamples > 0 ? buffer.getMagnitude (0, numSamples) : 0.0f; };

    levels.input.store (peakOf(), std::memory_order_relaxed);

    engine.process (buffer.getArrayOfWritePointers(), juce::jmin (buffer.getNumChannels(), numOutputs),
                    numSamples, readSettings());

    levels.output.store (peakOf(), std::memory_order_relaxed);
}

//==============================================================================
int GlimraProcessor::getNumPrograms()
{
    return (int) Presets::getFactoryPresets().size();
}

int GlimraProcessor::getCurrentProgram()
{
    return currentProgram;
}

void GlimraProcessor::setCurrentProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, getNumPrograms()))
        return;

    currentProgram = index;

    for (const auto& [id, value] : Presets::getFactoryPresets()[(size_t) index].values)
        if (auto* parameter = apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

const juce::String GlimraProcessor::getProgramName (int index)
{
    const auto& presets = Presets::getFactoryPresets();
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? presets[(size_t) index].name : juce::String();
}

void GlimraProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void GlimraProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    StateFormat::storeProgram (state, currentProgram);

    juce::MemoryOutputStream stream (destData, false);
    state.writeToStream (stream);
}

void GlimraProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto state = StateFormat::read (data, sizeInBytes, apvts.state.getType());

    if (! state.isValid())
        return;

    if (const auto program = StateFormat::storedProgram (state); juce::isPositiveAndBelow (program, getNumPrograms()))
        currentProgram = program;

    apvts.replaceState (state);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new GlimraProcessor();
}
