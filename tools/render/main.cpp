// glimra-render: renders audio files through the QEL GLIMRA VST3 bundle,
// loaded through JUCE's VST3 hosting exactly as a DAW loads it.

#include "AudioFiles.h"
#include "DemoSignal.h"
#include "FrequencyPlot.h"
#include "Options.h"
#include "PluginHost.h"
#include "Renderer.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

namespace
{
    // Process exit statuses: 2 for a bad command line or a render that would overwrite its input,
    // 1 for any other failure.
    enum ExitCode { success = 0, failure = 1, usageError = 2 };

    // Prints the message on standard error with the tool's prefix and hands back the exit code, so
    // callers can write return fail (...).
    int fail (const juce::String& message, int code = failure)
    {
        std::cerr << "glimra-render: error: " << message << std::endl;
        return code;
    }

    /** A progress bar on standard error, for long files on a terminal. */
    std::function<void (double)> progressBar (double audioSeconds)
    {
        // An empty function means no progress is shown. That happens for audio under five seconds,
        // or when standard error is not a terminal, for example when it is redirected to a file.
        if (audioSeconds < 5.0 || ! isatty (STDERR_FILENO))
            return {};

        // Each bar keeps its own lastShown, so it writes only when the whole percentage changes:
        // at most 101 times.
        return [lastShown = -1] (double done) mutable
        {
            const auto percent = (int) (done * 100.0);

            if (percent == lastShown)
                return;

            lastShown = percent;
            // The bar is 30 characters wide. At 50 percent, 15 are '#' and 15 are spaces.
            const auto filled = percent * 30 / 100;
            // At 100 percent the line is overwritten with 40 spaces and the cursor is returned, so
            // the finished bar leaves nothing in front of the summary lines.
            std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (30 - filled), ' ') << "] "
                      << percent << "%" << (percent == 100 ? "\r" + std::string (40, ' ') + "\r" : "") << std::flush;
        };
    }

    // Loads the plug-in for the given rate, block size and channel count, then applies the
    // options' settings. A failure in either step leaves the reason in error and returns null.
    std::unique_ptr<juce::AudioPluginInstance> loadFor (const RenderOptions& options, double sampleRate, int channels,
                                                        juce::String& error)
    {
        auto plugin = hostkit::loadPlugin (options.plugin, sampleRate, options.blockSize, channels, error);

        if (plugin != nullptr && ! applySettings (*plugin, options, sampleRate, error))
            return nullptr;

        return plugin;
    }

    /** Renders one file's worth of audio and reports it. */
    struct Rendered
    {
        AudioFile output;
        RenderSummary summary;
        juce::String settings;
    };

    // Each call loads its own plug-in instance through loadFor.
    std::optional<Rendered> render (const RenderOptions& options, const AudioFile& input, juce::String& error,
                                    juce::MemoryBlock* stateOut = nullptr)
    {
        auto plugin = loadFor (options, input.sampleRate, input.samples.getNumChannels(), error);

        if (plugin == nullptr)
            return std::nullopt;

        // The state is taken after the settings are applied and before any audio runs, so it
        // records the configuration this render used.
        if (stateOut != nullptr)
            plugin->getStateInformation (*stateOut);

        Rendered result;
        // The output starts as a copy of the input and is processed in place, so it keeps the
        // input's sample rate and channel count.
        result.output = input;
        result.settings = describeSettings (*plugin);

        const auto started = juce::Time::getMillisecondCounterHiRes();
        // The progress bar gets the input's length in seconds. For example, 480000 samples at
        // 48000 Hz is 10 s, long enough to show a bar.
        renderInPlace (*plugin, result.output.samples, options.blockSize,
                       progressBar (input.samples.getNumSamples() / input.sampleRate));
        // Wall-clock seconds spent rendering, passed to summarise along with the corner frequency
        // the plug-in reports.
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

        result.summary = summarise (input.samples, result.output.samples, input.sampleRate, cornerFrequency (*plugin), seconds);
        return result;
    }

    int listCommand (const RenderOptions& options)
    {
        juce::String error;
        // Listing only needs a running instance, so it is loaded at a fixed 48 kHz in stereo,
        // whatever the other options say.
        auto plugin = hostkit::loadPlugin (options.plugin, 48000.0, options.blockSize, 2, error);

        if (plugin == nullptr)
            return fail (error);

        std::cout << listPlugin (*plugin, options.plugin);
        return success;
    }

    int renderCommand (const RenderOptions& options)
    {
        // Refuses when the two paths are equal, or when both exist and resolve through any link to
        // the same file. The check runs before anything is read or written.
        if (options.input == options.output
            || (options.output.exists() && options.input.exists()
                && juce::File (options.input.getLinkedTarget()) == juce::File (options.output.getLinkedTarget())))
            return fail ("the output would overwrite the input: " + options.output.getFullPathName(), usageError);

        juce::String error;
        const auto input = readAudioFile (options.input, error);

        if (! input.has_value())
            return fail (error);

        // Filled by render, and written out only when a state output file was given.
        juce::MemoryBlock state;
        const auto rendered = render (options, *input, error, &state);

        if (! rendered.has_value())
            return fail (error);

        // The WAV is written before the optional state and picture, so a failure in those still
        // leaves the rendered audio on disk.
        if (! writeWavFile (options.output, rendered->output, options.bits, error))
            return fail (error);

        // A default-constructed File means the option was not given.
        if (options.stateOut != juce::File() && ! writeFileSafely (options.stateOut, state, error))
            return fail (error);

        if (options.spectrum != juce::File())
        {
            const auto picture = plotSpectra (rendered->summary.inputSpectrum, rendered->summary.outputSpectrum,
                                              rendered->summary.cornerHz, options.input.getFileName(), rendered->settings);
            if (! writePng (picture, options.spectrum, error))
                return fail (error);
        }

        // On success, standard output gets the output's name, the plug-in's settings and the
        // summary line.
        std::cout << options.output.getFileName() << ": " << rendered->settings << "\n"
                  << rendered->summary.toLine() << std::endl;
        return success;
    }

    int demoCommand (const RenderOptions& options)
    {
        const auto& folder = options.demoFolder;

        if (! folder.createDirectory())
            return fail ("cannot create " + folder.getFullPathName());

        // The demo signal is built at 48 kHz and saved as input.wav, so each rendered file can be
        // compared with it.
        AudioFile demo;
        demo.sampleRate = 48000.0;
        demo.samples = makeDemoSignal (demo.sampleRate);

        juce::String error;

        if (! writeWavFile (folder.getChildFile ("input.wav"), demo, options.bits, error))
            return fail (error);

        std::cout << "Demo: 6 s of plucked chords, bass and hats at 48 kHz, through " << options.plugin.getFullPathName() << "\n\n"
                  << juce::String ("preset").paddedRight (' ', 12) << juce::String ("settings").paddedRight (' ', 38)
                  << "in peak   out peak  in RMS    out RMS   added above corner  speed\n";

        // Each preset gets its own render of the same demo signal. The first failure stops the
        // loop, and files already written stay.
        for (const auto* preset : { "Air", "Presence", "Sheen", "Aggressive", "Subtle" })
        {
            // A copy, so setting the preset here leaves the caller's options unchanged.
            auto presetOptions = options;
            presetOptions.preset = preset;
            const auto rendered = render (presetOptions, demo, error);

            if (! rendered.has_value())
                return fail (error);

            // File names come from the lower-cased preset name: Presence gives presence.wav and
            // presence.png.
            const auto stem = juce::String (preset).toLowerCase();
            const auto picture = plotSpectra (rendered->summary.inputSpectrum, rendered->summary.outputSpectrum,
                                              rendered->summary.cornerHz, "Demo through \"" + juce::String (preset) + "\"",
                                              rendered->settings);

            if (! writeWavFile (folder.getChildFile (stem + ".wav"), rendered->output, options.bits, error)
                || ! writePng (picture, folder.getChildFile (stem + ".png"), error))
                return fail (error);

            const auto& s = rendered->summary;
            // Pads each value to ten characters so the numbers line up under the header printed
            // above.
            const auto db = [] (double v) { return formatDecibels (v).paddedRight (' ', 10); };
            std::cout << juce::String (preset).paddedRight (' ', 12) << rendered->settings.paddedRight (' ', 38)
                      << db (s.input.peakDb) << db (s.output.peakDb) << db (s.input.rmsDb) << db (s.output.rmsDb)
                      << formatGain (s.addedAboveCornerDb).paddedRight (' ', 20)
                      << juce::roundToInt (s.realtimeFactor) << "x real time\n";
        }

        std::cout << "\nWAV files and spectrum pictures (PNG) in " << folder.getFullPathName() << std::endl;
        return success;
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray args;
    // Starts at 1 to skip the program's own name. Arguments are taken as UTF-8.
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    juce::String error;
    const auto options = parseOptions (args, error);

    if (! options.has_value())
        return fail (error, usageError);

    // Help and option errors are handled before JUCE is initialised, so neither needs the message
    // manager.
    if (options->help)
    {
        std::cout << usageText();
        return success;
    }

    // VST3 hosting needs JUCE's message manager on this thread.
    juce::ScopedJuceInitialiser_GUI juce;

    // Only one command runs. Listing takes precedence over the demo, and the demo over a normal
    // render.
    if (options->list)
        return listCommand (*options);

    if (options->demoFolder != juce::File())
        return demoCommand (*options);

    return renderCommand (*options);
}
