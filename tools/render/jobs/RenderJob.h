#pragma once

#include "Options.h"
#include "PluginSlot.h"
#include "StreamRender.h"

#include <atomic>

/** One input rendered to one output. prepare() runs on the message thread
    (it readies the plug-in in the slot it is given); render() may run on
    any thread, while the slot is not used for anything else.
*/
class RenderJob
{
public:
    /** A job for a file, or for audio already opened (then inputFile only names it). */
    RenderJob (juce::File inputFile, juce::File outputFile, std::unique_ptr<AudioInput> opened = nullptr);
    ~RenderJob();

    /** Opens the input, readies the slot's plug-in and checks the output's
        name. Keeps the plug-in's state in stateOut when one is given.
    */
    bool prepare (const RenderOptions& options, PluginSlot& slot, juce::MemoryBlock* stateOut = nullptr);

    /** Starts the output, streams the audio through and commits the output. */
    bool render (const RenderOptions& options, const std::function<void (double)>& progress = {});

    const juce::File input, output;
    juce::String name; ///< how tables name it: the input's path within its folder
    juce::String error; ///< why prepare() or render() failed
    bool succeeded = false; ///< render() finished and the output is in place
    bool skipped = false; ///< --skip-existing found the output already there
    juce::StringArray warnings; ///< what the listener should know about a finished render
    juce::String settings; ///< "Freq 3.00 kHz, Amount 40%, Mix 35%"
    RenderSummary summary;
    std::atomic<double> progress { 0.0 };

    /** The length the input's header declares in seconds, or 0 when it does not say. */
    double declaredSeconds() const;

private:
    bool renderMatched (const RenderOptions& options, const StreamSettings& settings,
                        const std::function<void (double)>& report);

    std::unique_ptr<AudioInput> audio;
    double declaredLength = 0.0;
    PluginSlot* slot = nullptr;
    AudioOutput writer;
};
