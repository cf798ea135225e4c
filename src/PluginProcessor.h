#pragma once

#include "model/PeakLevels.h"
#include "dsp/Engine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace Params
{
    /** The four automatable parameters, in the order hosts list them:
        "freq", "amount", "mix", "bypass"; then "oversampling", a choice
        that is not automatable.
    */
    juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
}

//==============================================================================
/** QEL GLIMRA's processor: the host's view of the signal path. It reads the
    parameters, runs the engine and publishes the levels the meters show.
*/
class GlimraProcessor : public juce::AudioProcessor,
                        private juce::AudioProcessorValueTreeState::Listener
{
public:
    GlimraProcessor();
    ~GlimraProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;
    using AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorParameter* getBypassParameter() const override;

    //==============================================================================
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    //==============================================================================
    int getNumPrograms() override;
    int getCurrentProgram() override;

    /** The program the user or host last chose, or -1 when none has been
        chosen since the instance was made (hosts still see program 0 then).
    */
    int getChosenProgram() const noexcept;

    void setCurrentProgram (int index) override;

    /** Records index as the chosen program (-1: none) without applying its
        values: for a window apart from the audio, such as the LV2 UI, which
        learns the program from the values the host shows it.
    */
    void adoptProgram (int index) noexcept;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    //==============================================================================
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** The parameter tree; the editor binds its controls to it. */
    juce::AudioProcessorValueTreeState apvts;

    /** Peak levels of the last block, polled by the editor's meters. */
    PeakLevels levels;

private:
    //==============================================================================
    /** The current plain values of the four parameters. */
    dsp::Settings readSettings() const noexcept;

    void process (juce::AudioBuffer<float>&, const dsp::Settings&);

    /** Oversampling changed: the host hears of the new latency. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Called first in each block: after a state restore that followed a
        program change with no block in between, tells the host the restored
        values again so that the program's values it heard of earlier lose.
    */
    void reassertRestoredValues();

    // Parameter values, looked up once: the ids always exist in the tree.
    std::atomic<float>& bypassValue;
    std::atomic<float>& freqValue;
    std::atomic<float>& amountValue;
    std::atomic<float>& mixValue;
    std::atomic<float>& oversamplingValue;

    // Belongs to the audio thread once playing.
    dsp::Engine engine;

    // Set by hosts and the window on their threads, read on others.
    std::atomic<int> currentProgram { 0 };
    std::atomic<int> chosenProgram { -1 };

    // The parameters a program sets, and what a restore gave them (normalised).
    std::array<juce::RangedAudioParameter*, 3> programParameters;
    std::array<std::atomic<float>, 3> restoredValues {};
    std::atomic<bool> programSinceLastBlock { false }, restoredValuesPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlimraProcessor)
};
