#pragma once

#include "Options.h"
#include "StreamRender.h"

#include <atomic>

/** One input rendered to one output. prepare() runs on the message thread
    (it loads the plug-in); render() may run on any thread; the job is
    destroyed on the message thread, since that releases the plug-in.
*/
class RenderJob
{
public:
    /** A job for a file, or for audio already opened (then inputFile only names it). */
    RenderJob (juce::File inputFile, juce::File outputFile, std::unique_ptr<AudioInput> opened = nullptr);
    ~RenderJob();

    /** Opens the input, loads and sets up the plug-in and starts the output.
        Keeps the plug-in's state in stateOut when one is given.
    */
    bool prepare (const RenderOptions& options, juce::MemoryBlock* stateOut = nullptr);

    /** Streams the audio through and commits the output. */
    bool render (const RenderOptions& options, const std::function<void (double)>& progress = {});

    const juce::File input, output;
    juce::String error;               ///< why prepare() or render() failed
    bool succeeded = false;           ///< render() finished and the output is in place
    juce::StringArray warnings;       ///< what the listener should know about a finished render
    juce::String settings;            ///< "Freq 3.00 kHz, Amount 40%, Mix 35%"
    RenderSummary summary;
    std::atomic<double> progress { 0.0 };

    /** The length the input's header declares in seconds, or 0 when it does not say. */
    double declaredSeconds() const;

private:
    std::unique_ptr<AudioInput> audio;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    WavOutput writer;
    double cornerHz = 0.0;
};
