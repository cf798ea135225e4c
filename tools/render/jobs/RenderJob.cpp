#include "RenderJob.h"

#include "OutputFormat.h"
#include "dsp/Engine.h"

RenderJob::RenderJob (juce::File inputFile, juce::File outputFile, std::unique_ptr<AudioInput> opened)
    : input (std::move (inputFile)), output (std::move (outputFile)), name (input.getFileName()), audio (std::move (opened))
{
}

RenderJob::~RenderJob() = default;

double RenderJob::declaredSeconds() const
{
    return declaredLength;
}

bool RenderJob::prepare (const RenderOptions& options, PluginSlot& slotToUse, juce::MemoryBlock* stateOut)
{
    if (audio == nullptr)
        audio = AudioInput::open (input, error);

    if (audio == nullptr)
        return false;

    if (audio->getDeclaredLength() > 0)
        declaredLength = (double) audio->getDeclaredLength() / audio->getSampleRate();

    // Above the engine's highest rate the VST3 passes the audio through untouched and the LV2 fails to start.
    if (const auto running = audio->getSampleRate() * options.oversample; running > dsp::highestSampleRate)
    {
        auto fits = options.oversample;
        while (fits > 1 && audio->getSampleRate() * fits > dsp::highestSampleRate)
            fits /= 2;

        const auto hertz = [] (double rate)
        { return juce::String ((juce::int64) rate) + " Hz"; };
        error = "--oversample " + juce::String (options.oversample) + " would run the plug-in at " + hertz (running) + " ("
                + hertz (audio->getSampleRate()) + " x " + juce::String (options.oversample) + "), above the "
                + hertz (dsp::highestSampleRate) + " it runs at most; "
                + (fits > 1 ? "use --oversample " + juce::String (fits) : juce::String ("render this file without --oversample"));
        return false;
    }

    slot = &slotToUse;

    if (! slot->prepareFor (options, audio->getSampleRate(), audio->getNumChannels(), error))
        return false;

    if (stateOut != nullptr)
        slot->get().getStateInformation (*stateOut);

    settings = slot->settings;
    // The output file itself is started by render(), on the job's thread, so
    // a batch's message thread only readies plug-ins; its name is checked here.
    return OutputFormat::resolveBits (output, options.bits, error) != 0;
}

bool RenderJob::render (const RenderOptions& options, const std::function<void (double)>& onProgress)
{
    // A batch keeps its jobs for the table: each lets go of its input (and its buffer) when done.
    const juce::ScopeGuard closeInput { [this]
                                        { audio.reset(); } };

    if (! writer.open (output, audio->getSampleRate(), audio->getNumChannels(), options.bits, error, options.dither))
        return false;

    const auto report = [this, &onProgress] (double done)
    {
        progress = done;

        if (onProgress)
            onProgress (done);
    };

    StreamSettings stream;
    stream.blockSize = options.blockSize;
    stream.oversample = options.oversample;
    stream.cornerHz = slot->cornerHz;
    stream.spectra = options.spectrum != juce::File() || options.demoFolder != juce::File();
    stream.loudness = options.loudness || options.matchLoudness;
    stream.bypassed = options.bypass;

    const auto rendered = options.matchLoudness ? renderMatched (options, stream, report)
                                                : renderStream (&slot->get(), *audio, &writer, stream, summary, error, report);
    if (! rendered)
        return false;

    const auto declared = formatDuration (declaredSeconds());

    if (summary.frames == 0)
    {
        error = input.getFileName() + (audio->wasTruncated() ? " is damaged: its header declares " + declared + " of audio but the file holds none" : juce::String (" holds no audio"));
        return false;
    }

    if (! writer.commit (error))
        return false;

    succeeded = true;

    if (audio->wasTruncated())
        warnings.add (input.getFileName() + " is damaged or cut short: its header declares " + declared
                      + " of audio but the file holds " + formatDuration (summary.seconds()) + "; rendered the audio that is there");

    for (const auto& warning : audio->getWarnings())
        warnings.add (input.getFileName() + ": " + warning);

    if (const auto clipping = summary.clippingWarning(); clipping.isNotEmpty())
        warnings.add (output.getFileName() + ": " + clipping);

    return true;
}

bool RenderJob::renderMatched (const RenderOptions& options, const StreamSettings& settings,
                               const std::function<void (double)>& report)
{
    // The plug-in's output goes to a float file beside the output first; once
    // both loudnesses are known it is copied into the output at the gain that
    // matches the input's.
    AudioOutput stage; // a temporary beside the output, removed when the stage goes
    RenderSummary first;

    if (! stage.open (output.withFileExtension (".wav"), audio->getSampleRate(), audio->getNumChannels(), 32, error)
        || ! renderStream (&slot->get(), *audio, &stage, settings, first, error, [&report] (double done)
                           { report (0.7 * done); })
        || ! stage.finish (error))
        return false;

    auto stagedAudio = AudioInput::open (stage.getWrittenFile(), error);

    if (stagedAudio == nullptr)
        return false;

    // Integrated loudness needs 0.4 s above its gate: shorter or silent audio has none, and is not matched.
    const auto measured = std::isfinite (first.inputLoudness.integratedLufs) && std::isfinite (first.outputLoudness.integratedLufs);
    const auto gain = measured ? first.inputLoudness.integratedLufs - first.outputLoudness.integratedLufs : 0.0;

    if (! measured)
        warnings.add (output.getFileName() + ": not loudness-matched: the " + (std::isfinite (first.inputLoudness.integratedLufs) ? "output" : "input")
                      + " is too short (under 0.4 s) or too quiet to measure its loudness; written at the plug-in's level");
    auto copying = settings;
    copying.oversample = 1;
    copying.outputGain = (float) juce::Decibels::decibelsToGain (gain, -1000.0);

    if (! renderStream (nullptr, *stagedAudio, &writer, copying, summary, error, [&report] (double done)
                        { report (0.7 + 0.3 * done); }))
        return false;

    summary.input = first.input;
    summary.inputLoudness = first.inputLoudness;
    summary.inputSpectrum = first.inputSpectrum;
    summary.addedAboveCornerDb = first.addedAboveCornerDb + gain;
    summary.matchGainDb = measured ? gain : std::nan ("");
    summary.cornerHz = first.cornerHz;
    summary.realtimeFactor = 1.0 / (1.0 / first.realtimeFactor + 1.0 / summary.realtimeFactor);
    return true;
}
