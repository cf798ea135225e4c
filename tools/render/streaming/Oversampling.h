#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

struct soxr;

/** The plug-in run at factor times the file's rate, between two libsoxr
    resamplers at high quality (linear phase). soxr aligns its output with its
    input, and the plug-in adds no latency, so after finish() exactly the
    input's frames have come out, each at its input's time. The plug-in must
    be prepared for the raised rate and factor times the block size.
*/
class OversampledPlugin
{
public:
    using Emit = std::function<void (juce::AudioBuffer<float>& audio, int numFrames)>;

    OversampledPlugin (juce::AudioPluginInstance& plugin, int numChannels, double sampleRate, int factor, int blockSize);
    ~OversampledPlugin();

    /** Processes the first numFrames of block; hands on whatever output is ready. */
    void process (const juce::AudioBuffer<float>& block, int numFrames, const Emit& emit);

    /** Drains both resamplers; the output ends at the length of the input. */
    void finish (const Emit& emit);

private:
    void runPlugin (int numFrames, const Emit& emit);
    void emitDown (const Emit& emit, int produced);

    juce::AudioPluginInstance& plugin;
    const int channels, pluginChannels, factor, blockSize;
    soxr* up = nullptr;
    soxr* down = nullptr;
    juce::AudioBuffer<float> high, low;
    juce::MidiBuffer midi;
    juce::int64 framesIn = 0, framesOut = 0;
};
