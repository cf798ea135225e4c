#pragma once

#include "PeakLevels.h"
#include "SignalMath.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace Params
{
    /** The four automatable parameters, in the order hosts list them:
        "freq", "amount", "mix", "bypass".
    */
    juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
}

//==============================================================================
/** QEL GLIMRA's processor: high-passes each channel, drives the high band into
    an anti-aliased tanh and adds it back to the untouched input.
*/
class GlimraProcessor : public juce::AudioProcessor
{
public:
    GlimraProcessor();
    ~GlimraProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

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
    static constexpr int maxChannels = 2;

    /** Runs the high-pass, the saturator and the mix over samples
        [start, start + num) of one channel, num at most wetBuffer's length.
        tanhBias is tanh of the saturator's bias, taken once per block.
    */
    void processChannelSection (float* channel, int channelIndex, int start, int num, double tanhBias) noexcept;

    /** Clears the state of any channel a non-finite sample has reached. */
    void recoverNonFiniteState() noexcept;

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

    // Engine state; belongs to the audio thread once playing.
    double sampleRate = 48000.0;
    std::array<SignalMath::BiquadSection, maxChannels> highPass;
    std::array<SignalMath::ShaperHistory, maxChannels> shaperHistory;
    juce::SmoothedValue<float> driveSmoothed { 1.0f };
    juce::AudioBuffer<float> wetBuffer;
    float wetGain = 0.5f;

    int currentProgram = 0;
    std::atomic<int> chosenProgram { -1 };

    // The parameters a program sets, and what a restore gave them (normalised).
    std::array<juce::RangedAudioParameter*, 3> programParameters;
    std::array<std::atomic<float>, 3> restoredValues {};
    std::atomic<bool> programSinceLastBlock { false }, restoredValuesPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlimraProcessor)
};
