#include "PluginProcessor.h"

#include "model/ParameterTable.h"
#include "model/Product.h"
#include "ParameterText.h"
#include "PluginEditor.h"
#include "Presets.h"
#include "ProgramStatus.h"
#include "StateFormat.h"
#include "dsp/MeteredBlock.h"

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout Params::createLayout()
{
    const auto frequencyText = [] (float value, int)
    { return ParameterText::frequency (value); };
    const auto frequencyValue = [] (const juce::String& text)
    { return ParameterText::parseFrequency (text); };
    const auto percentText = [] (float value, int)
    { return ParameterText::percent (value); };

    const auto range = [] (const Parameter& entry)
    {
        return juce::NormalisableRange<float> (entry.minimum, entry.maximum, entry.step, entry.skew);
    };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { freq.id, 1 }, freq.name, range (freq), freq.defaultValue,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (frequencyText).withValueFromStringFunction (frequencyValue)));

    for (const auto* entry : { &amount, &mix })
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { entry->id, 1 }, entry->name, range (*entry), entry->defaultValue,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction (percentText)));

    layout.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { bypass.id, 1 }, bypass.name, bypass.defaultValue >= 0.5f, juce::AudioParameterBoolAttributes()));

    // After the four, so that their indices stay; a choice of latency is not
    // something a host can ride while playing.
    juce::StringArray choices;

    for (const auto* choice : oversampling.choices)
        choices.add (choice);

    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { oversampling.id, 1 }, oversampling.name, choices, oversampling.defaultIndex,
        juce::AudioParameterChoiceAttributes().withAutomatable (false)));

    return layout;
}

//==============================================================================
GlimraProcessor::GlimraProcessor()
    : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true).withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", Params::createLayout()),
      bypassValue (*apvts.getRawParameterValue ("bypass")),
      freqValue (*apvts.getRawParameterValue ("freq")),
      amountValue (*apvts.getRawParameterValue ("amount")),
      mixValue (*apvts.getRawParameterValue ("mix")),
      oversamplingValue (*apvts.getRawParameterValue (Params::oversampling.id)),
      programParameters { apvts.getParameter ("freq"), apvts.getParameter ("amount"), apvts.getParameter ("mix") }
{
    apvts.addParameterListener (Params::oversampling.id, this);
}

GlimraProcessor::~GlimraProcessor()
{
    apvts.removeParameterListener (Params::oversampling.id, this);
}

//==============================================================================
const juce::String GlimraProcessor::getName() const { return Product::name; }
double GlimraProcessor::getTailLengthSeconds() const { return 0.0; }
bool GlimraProcessor::acceptsMidi() const { return false; }
bool GlimraProcessor::producesMidi() const { return false; }
bool GlimraProcessor::isMidiEffect() const { return false; }

// Our own switch is the host's bypass: hosts show one Bypass, and whoever
// switches it, the added band fades out rather than being cut.
juce::AudioProcessorParameter* GlimraProcessor::getBypassParameter() const { return apvts.getParameter (Params::bypass.id); }

juce::AudioProcessorEditor* GlimraProcessor::createEditor() { return new GlimraEditor (*this); }
bool GlimraProcessor::hasEditor() const { return true; }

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
    settings.oversampling = dsp::oversamplingForIndex (Params::oversampling.indexFor (oversamplingValue.load (std::memory_order_relaxed)));
    return settings;
}

void GlimraProcessor::prepareToPlay (double sampleRate, int)
{
    // The engine works in chunks of its own, so the block size needs no scratch.
    const auto settings = readSettings();
    engine.prepare (sampleRate, settings);
    setLatencySamples (dsp::latencyFrames (settings.oversampling));
}

void GlimraProcessor::parameterChanged (const juce::String&, float newValue)
{
    // The window's change, on JUCE's message thread (the host's own UI thread
    // once the window is open), is told at once. A change from any other
    // thread is told at the next prepareToPlay, which hosts call when they
    // start the plug-in: JUCE would tell the host from its own background
    // thread while the host may still be inside its call (a state restore),
    // and Ardour 7.3 then hangs. From the audio thread it would take locks.
    // The audio follows the change at once either way.
    if (juce::MessageManager::existsAndIsCurrentThread())
        setLatencySamples (dsp::latencyFrames (dsp::oversamplingForIndex (Params::oversampling.indexFor (newValue))));
}

void GlimraProcessor::releaseResources() {}

void GlimraProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, readSettings());
}

void GlimraProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Hosts that bypass on their own (a graph's node bypass) get the same fade.
    auto settings = readSettings();
    settings.bypass = true;
    process (buffer, settings);
}

void GlimraProcessor::process (juce::AudioBuffer<float>& buffer, const dsp::Settings& settings)
{
    reassertRestoredValues();

    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numOutputs = getTotalNumOutputChannels();

    for (auto ch = getTotalNumInputChannels(); ch < numOutputs; ++ch)
        buffer.clear (ch, 0, numSamples);

    const auto peaks = dsp::processMetered (engine, buffer.getArrayOfWritePointers(), juce::jmin (buffer.getNumChannels(), numOutputs),
                                            numSamples, settings);
    levels.input.store (peaks.input, std::memory_order_relaxed);
    levels.output.store (peaks.output, std::memory_order_relaxed);
}

void GlimraProcessor::reassertRestoredValues()
{
    programSinceLastBlock.store (false, std::memory_order_relaxed);

    if (! restoredValuesPending.exchange (false, std::memory_order_acq_rel))
        return;

    // A host that re-sends the saved program before restoring the state has
    // heard of the program's values: JUCE's VST3 client either parked them
    // (a call off its message thread) to report after this block, or passed
    // them on at once for the host to send back after the state. From the
    // audio thread setValueNotifyingHost overwrites what is parked and goes
    // out as this block's output parameter changes, so the restored values
    // are the last the host hears. Once per such restore, this block does
    // what JUCE does for every automation point a host sends: it takes each
    // parameter's listener lock and, with the window open, queues the knobs'
    // updates for the message thread.
    for (size_t i = 0; i < programParameters.size(); ++i)
        programParameters[i]->setValueNotifyingHost (restoredValues[i].load (std::memory_order_relaxed));
}

//==============================================================================
int GlimraProcessor::getNumPrograms()
{
    return (int) Presets::getFactoryPresets().size();
}

int GlimraProcessor::getCurrentProgram()
{
    return currentProgram.load (std::memory_order_relaxed);
}

void GlimraProcessor::setCurrentProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, getNumPrograms()))
        return;

    currentProgram.store (index, std::memory_order_relaxed);
    chosenProgram.store (index, std::memory_order_relaxed);
    programSinceLastBlock.store (true, std::memory_order_relaxed);

    for (const auto& [id, value] : Presets::getFactoryPresets()[(size_t) index].values)
        if (auto* parameter = apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void GlimraProcessor::adoptProgram (int index) noexcept
{
    if (juce::isPositiveAndBelow (index, getNumPrograms()))
        currentProgram.store (index, std::memory_order_relaxed);

    chosenProgram.store (juce::isPositiveAndBelow (index, getNumPrograms()) ? index : -1, std::memory_order_relaxed);
}

const juce::String GlimraProcessor::getProgramName (int index)
{
    const auto& presets = Presets::getFactoryPresets();
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? presets[(size_t) index].name : juce::String();
}

int GlimraProcessor::getChosenProgram() const noexcept
{
    return chosenProgram.load (std::memory_order_relaxed);
}

void GlimraProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void GlimraProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    StateFormat::storeProgram (state, getCurrentProgram(), getChosenProgram() >= 0);

    juce::MemoryOutputStream stream (destData, false);
    state.writeToStream (stream);
}

void GlimraProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto state = StateFormat::read (data, sizeInBytes, apvts.state.getType());

    if (! state.isValid())
        return;

    // Projects saved before the Oversampling control reopen with it Off, not
    // with whatever this instance had.
    StateFormat::addMissingParameter (state, Params::oversampling.id, (float) Params::oversampling.defaultIndex);

    const auto program = StateFormat::storedProgram (state);
    const auto programIsValid = juce::isPositiveAndBelow (program, getNumPrograms());

    if (programIsValid)
        currentProgram.store (program, std::memory_order_relaxed);

    apvts.replaceState (state);

    // Blocks saved before the choice was recorded: a program other than the
    // first was chosen; the first only if the values are still its own.
    const auto chosen = StateFormat::storedProgramChosen (state).value_or (
        (programIsValid && program != 0)
        || ProgramStatus::holdsPresetValues (apvts, Presets::getFactoryPresets()[(size_t) getCurrentProgram()]));
    chosenProgram.store (chosen ? getCurrentProgram() : -1, std::memory_order_relaxed);

    if (programSinceLastBlock.load (std::memory_order_relaxed))
    {
        for (size_t i = 0; i < programParameters.size(); ++i)
            restoredValues[i].store (programParameters[i]->getValue(), std::memory_order_relaxed);

        restoredValuesPending.store (true, std::memory_order_release);
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new GlimraProcessor();
}
