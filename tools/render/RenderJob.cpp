/*
 * Carries one file through the plug-in. prepare() opens the input unless it was handed in, loads a
 * plug-in matched to the file's rate and channel count, applies the options, notes the settings
 * and corner frequency and opens the writer. render() then streams through renderStream, commits,
 * and gathers warnings. render() dereferences the plug-in and the input, so it needs a successful
 * prepare() first.
 */
#include "RenderJob.h"

#include "PluginHost.h"
#include "Renderer.h"

RenderJob::RenderJob (juce::File inputFile, juce::File outputFile, std::unique_ptr<AudioInput> opened)
    : input (std::move (inputFile)), output (std::move (outputFile)), audio (std::move (opened))
{
}

RenderJob::~RenderJob() = default;

double RenderJob::declaredSeconds() const
{
    // Frames over rate: 441000 declared frames at 44100 Hz is 10 s; an absent or non-positive
    // length gives 0.
    return audio != nullptr && audio->getDeclaredLength() > 0 ? (double) audio->getDeclaredLength() / audio->getSampleRate() : 0.0;
}

bool RenderJob::prepare (const RenderOptions& options, juce::MemoryBlock* stateOut)
{
    if (audio == nullptr)
        audio = AudioInput::open (input, error);

    if (audio == nullptr)
        return false;

    plugin = hostkit::loadPlugin (options.plugin, audio->getSampleRate(), options.blockSize, audio->getNumChannels(), error);

    if (plugin == nullptr || ! applySettings (*plugin, options, audio->getSampleRate(), error))
        return false;

    // Taken after applySettings, so the saved state is the one the render uses.
    if (stateOut != nullptr)
        plugin->getStateInformation (*stateOut);

    settings = describeSettings (*plugin);
    cornerHz = cornerFrequency (*plugin);
    return writer.open (output, audio->getSampleRate(), audio->getNumChannels(), options.bits, error);
}

bool RenderJob::render (const RenderOptions& options, const std::function<void (double)>& onProgress)
{
    // progress is atomic so another thread can poll it while this runs.
    const auto report = [this, &onProgress] (double done)
    {
        progress = done;

        if (onProgress)
            onProgress (done);
    };

    if (! renderStream (*plugin, *audio, writer, options.blockSize, options.bits, cornerHz, summary, error, report))
        return false;

    const auto declared = formatDuration (declaredSeconds());

    // Failing here, before commit, leaves no output file for an input with no audio at all.
    if (audio->wasTruncated() && summary.frames == 0)
    {
        error = input.getFileName() + " is damaged: its header declares " + declared + " of audio but the file holds none";
        return false;
    }

    // succeeded is set only once the output is in place, and warnings are gathered only for a
    // committed render.
    if (! writer.commit (error))
        return false;

    succeeded = true;

    if (audio->wasTruncated())
        warnings.add (input.getFileName() + " is damaged or cut short: its header declares " + declared
                      + " of audio but the file holds " + formatDuration (summary.seconds()) + "; rendered the audio that is there");

    if (audio->getProblem().isNotEmpty())
        warnings.add (input.getFileName() + ": " + audio->getProblem());

    if (const auto clipping = summary.clippingWarning(); clipping.isNotEmpty())
        warnings.add (output.getFileName() + ": " + clipping);

    return true;
}
