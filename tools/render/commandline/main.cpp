// glimra-render: renders audio files through the QEL GLIMRA VST3 or LV2 bundle,
// loaded through JUCE's plug-in hosting exactly as a DAW loads it.

#include "AudioFiles.h"
#include "Batch.h"
#include "DemoSignal.h"
#include "FileIdentity.h"
#include "FrequencyPlot.h"
#include "Interruption.h"
#include "Options.h"
#include "OutputFormat.h"
#include "PluginHost.h"
#include "PluginSettings.h"
#include "StateFile.h"
#include "TemporaryFile.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

namespace
{
    /** True when text is well-formed UTF-8. */
    bool isUtf8 (const char* text)
    {
        // The lead byte sets the sequence length: 0xxxxxxx one byte, 110xxxxx two, 1110xxxx three,
        // 11110xxx four. Anything else, including a stray continuation byte 10xxxxxx, gets 0 and
        // is refused.
        for (auto* p = reinterpret_cast<const unsigned char*> (text); *p != 0;)
        {
            const auto length = *p < 0x80 ? 1 : (*p >> 5) == 0x6 ? 2
                                            : (*p >> 4) == 0xe   ? 3
                                            : (*p >> 3) == 0x1e  ? 4
                                                                 : 0;

            // 0xC0 and 0xC1 could only start an overlong two-byte form of an ASCII character.
            if (length == 0 || (length == 2 && *p < 0xc2))
                return false;

            // A continuation byte must be 10xxxxxx. The terminating zero fails this test, so a
            // sequence cut short by the end of the string never reads past it.
            for (int i = 1; i < length; ++i)
                if ((p[i] & 0xc0) != 0x80)
                    return false;

            p += length;
        }

        return true;
    }

    // 2 marks a misused command line, as many shell tools do; an interruption exits with 128 plus
    // the signal instead.
    enum ExitCode
    {
        success = 0,
        failure = 1,
        usageError = 2
    };

    int fail (const juce::String& message, int code = failure)
    {
        std::cerr << "glimra-render: error: " << message << std::endl;
        return code;
    }

    /** Draws a 30-character bar at percent, followed by suffix. */
    void drawBar (int percent, const std::string& suffix)
    {
        // At 37 percent, 11 of the 30 cells are filled (37 * 30 / 100 in integer division); the
        // leading \r draws over the previous bar on the same line.
        const auto filled = percent * 30 / 100;
        std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (30 - filled), ' ') << "] "
                  << percent << "%" << suffix << std::flush;
    }

    /** A progress bar on standard error, for long files on a terminal. */
    std::function<void (double)> progressBar (double audioSeconds)
    {
        // Under 5 s of audio, or when standard error is a pipe or a file, no bar is made and an
        // empty function is returned.
        if (audioSeconds < 5.0 || ! isatty (STDERR_FILENO))
            return {};

        return [lastShown = -1] (double done) mutable
        {
            // The lambda keeps the last percent it drew, so it writes only when the whole percent
            // changes: at most 101 times, however often it is called.
            const auto percent = (int) (done * 100.0);

            if (percent == lastShown)
                return;

            lastShown = percent;
            // At 100 percent the suffix blanks the line with 40 spaces and returns to its start,
            // so the next output begins on a clean line.
            drawBar (percent, percent == 100 ? "\r" + std::string (40, ' ') + "\r" : "");
        };
    }

    /** 128 + the signal after an interruption, as a shell reports a signal's end. */
    int interruptedCode()
    {
        // A SIGINT (2), for example, gives 130.
        return 128 + interruption::signal();
    }

    void warn (const juce::String& message)
    {
        std::cerr << "glimra-render: warning: " << message << std::endl;
    }

    /** One bar for a whole batch, on standard error when it is a terminal. */
    std::function<void (double, int)> batchProgressBar (int files)
    {
        // Unlike the single-file bar, this one appears for a batch of any length on a terminal.
        if (! isatty (STDERR_FILENO))
            return {};

        return [files, lastShown = -1] (double done, int filesDone) mutable
        {
            const auto percent = (int) (done * 100.0);

            if (percent == lastShown)
                return;

            lastShown = percent;
            drawBar (percent, "  " + std::to_string (filesDone) + "/" + std::to_string (files) + " files");
        };
    }

    /** Every file a render reads: the inputs and a --state file. */
    std::vector<NamedFile> filesRead (const RenderOptions& options)
    {
        // These are compared with the outputs so that no render writes over a file it reads.
        std::vector<NamedFile> files;

        for (const auto& input : options.inputs)
            files.push_back ({ "the input", input });

        if (options.stateIn != juce::File())
            files.push_back ({ "the --state file", options.stateIn });

        return files;
    }

    int listCommand (const RenderOptions& options)
    {
        juce::String error;
        // The rate passed is a fixed 48 kHz, because listing renders no file.
        auto plugin = hostkit::loadPlugin (options.plugin, 48000.0, options.blockSize, 2, error);

        if (plugin == nullptr)
            return fail (error);

        std::cout << listPlugin (*plugin, options.plugin);
        return success;
    }

    int renderCommand (const RenderOptions& options)
    {
        const auto& input = options.inputs.getFirst();
        std::vector<NamedFile> outputs { { "the output", options.output } };

        if (options.spectrum != juce::File())
            outputs.push_back ({ "the --spectrum picture", options.spectrum });

        if (options.stateOut != juce::File())
            outputs.push_back ({ "the --save-state file", options.stateOut });

        // Checks run cheapest first, all before the plug-in loads: clashing names, then an
        // unwritable format, then an existing output.
        if (const auto clash = findClash (filesRead (options), outputs); clash.isNotEmpty())
            return fail (clash, usageError);

        // A name it cannot write is a usage error, found before the plug-in loads.
        if (juce::String formatError; OutputFormat::resolveBits (options.output, options.bits, formatError) == 0)
            return fail (formatError, usageError);

        // A skipped output still clears the temporaries that a killed run left beside it.
        if (options.skipExisting && options.output.existsAsFile())
        {
            removeStaleTemporaries (options.output.getParentDirectory()); // what a killed run left
            std::cout << options.output.getFileName() << ": skipped, already there" << std::endl;
            return success;
        }

        RenderJob job (input, options.output);
        PluginSlot slot;
        juce::MemoryBlock state;

        if (! job.prepare (options, slot, &state))
            return fail (job.error);

        // An interruption is reported as such, with its own exit code, rather than as the job's
        // error.
        if (! job.render (options, progressBar (job.declaredSeconds())))
            return interruption::requested() ? fail ("interrupted; " + options.output.getFileName() + " not written", interruptedCode())
                                             : fail (job.error);

        for (const auto& warning : job.warnings)
            warn (warning);

        // The state that prepare captured is written only once the audio is done, so a failed
        // render writes none.
        if (options.stateOut != juce::File() && ! writeFileSafely (options.stateOut, state, job.error))
            return fail (job.error);

        if (options.spectrum != juce::File())
        {
            const auto picture = plotSpectra (job.summary.inputSpectrum, job.summary.outputSpectrum,
                                              job.summary.cornerHz, input.getFileName(), job.settings);
            if (! writePng (picture, options.spectrum, job.error))
                return fail (job.error);
        }

        std::cout << options.output.getFileName() << ": " << job.settings << "\n"
                  << job.summary.toLine() << std::endl;
        return success;
    }

    int batchCommand (const RenderOptions& options)
    {
        std::vector<std::unique_ptr<RenderJob>> jobs;
        juce::String error;
        const auto started = juce::Time::getMillisecondCounterHiRes();

        // A planning failure caused by an interruption exits with the signal's code; any other
        // counts as a usage error.
        if (! planBatch (options, jobs, error))
            return fail (error, interruption::requested() ? interruptedCode() : usageError);

        const auto instances = runBatch (options, jobs, batchProgressBar ((int) jobs.size()));
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

        // Blanks the progress bar's line before the table, so the two do not mix.
        if (isatty (STDERR_FILENO))
            std::cerr << "\r" << std::string (60, ' ') << "\r" << std::flush;

        auto allGood = true;

        for (const auto& job : jobs)
        {
            // A skipped job is neither a success nor a failure, so it does not turn the exit code
            // into 1.
            if (! job->succeeded && ! job->skipped)
            {
                allGood = false;
                std::cerr << "glimra-render: error: " << job->input.getFileName() << ": " << job->error << std::endl;
            }

            for (const auto& warning : job->warnings)
                warn (warning);
        }

        std::cout << "Through " << options.plugin.getFileName() << " into " << options.output.getFullPathName() << "\n\n"
                  << batchTable (jobs, options.loudness || options.matchLoudness)
                  << "in " << juce::String (seconds, 1) << " s, " << instances << " plug-in instance"
                  << (instances == 1 ? "" : "s") << std::endl;
        // An interruption sets the exit code even when every finished job succeeded.
        return interruption::requested() ? interruptedCode() : (allGood ? success : failure);
    }

    constexpr const char* demoPresets[] { "Air", "Presence", "Sheen", "Aggressive", "Subtle" };

    int demoCommand (const RenderOptions& options)
    {
        const auto& folder = options.demoFolder;
        // One input plus a WAV and a PNG for each of the five presets: eleven names are checked
        // against what the run reads.
        std::vector<NamedFile> outputs { { "the demo's input", folder.getChildFile ("input.wav") } };

        for (const auto* preset : demoPresets)
            for (const auto* extension : { ".wav", ".png" })
                outputs.push_back ({ "the demo's output", folder.getChildFile (juce::String (preset).toLowerCase() + extension) });

        if (const auto clash = findClash (filesRead (options), outputs); clash.isNotEmpty())
            return fail (clash, usageError);

        if (! folder.createDirectory())
            return fail ("cannot create " + folder.getFullPathName());

        constexpr auto rate = 48000.0;
        const auto demo = makeDemoSignal (rate);
        juce::String error;

        // The input is written with the requested bits and dither, while the renders below take
        // the signal from the buffer rather than from input.wav.
        if (! writeAudioFile (folder.getChildFile ("input.wav"), demo, rate, options.bits, error, options.dither))
            return fail (error);

        std::cout << "Demo: 6 s of plucked chords, bass and hats at 48 kHz, through " << options.plugin.getFullPathName() << "\n\n"
                  << juce::String ("preset").paddedRight (' ', 12) << juce::String ("settings").paddedRight (' ', 38)
                  << "in peak   out peak  in RMS    out RMS   added above corner  speed\n";

        for (const auto* preset : demoPresets)
        {
            // Each preset renders from a copy of the options with only the preset changed, in a
            // plug-in slot of its own.
            auto presetOptions = options;
            presetOptions.preset = preset;
            const auto stem = juce::String (preset).toLowerCase();
            RenderJob job (folder.getChildFile ("input.wav"), folder.getChildFile (stem + ".wav"),
                           AudioInput::fromBuffer (demo, rate));

            PluginSlot slot;

            // The first preset that fails ends the demo; the files already written for earlier
            // presets stay.
            if (! job.prepare (presetOptions, slot) || ! job.render (presetOptions))
                return fail (job.error);

            for (const auto& warning : job.warnings)
                warn (warning);

            const auto& s = job.summary;
            const auto picture = plotSpectra (s.inputSpectrum, s.outputSpectrum, s.cornerHz,
                                              "Demo through \"" + juce::String (preset) + "\"", job.settings);

            if (! writePng (picture, folder.getChildFile (stem + ".png"), error))
                return fail (error);

            const auto db = [] (double v)
            { return formatDecibels (v).paddedRight (' ', 10); };
            std::cout << juce::String (preset).paddedRight (' ', 12) << job.settings.paddedRight (' ', 38)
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
    // Names travel as UTF-8 to the file system and back. Other bytes would
    // come back as different ones, so they are refused rather than mangled.
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
    {
        // Each argument is checked before parsing, so a bad one can be named by its position.
        if (! isUtf8 (argv[i]))
            return fail ("argument " + juce::String (i) + " is not valid UTF-8 (glimra-render takes names in UTF-8; rename the file)",
                         usageError);

        args.add (juce::String::fromUTF8 (argv[i]));
    }

    juce::String error;
    auto options = parseOptions (args, error);

    if (! options.has_value())
        return fail (error, usageError);

    // Help is answered before a state file is read or the plug-in is loaded, even when other
    // options were given.
    if (options->help)
    {
        std::cout << usageText();
        return success;
    }

    // A state that is not the plug-in's is refused before anything is loaded or written.
    if (options->stateIn != juce::File() && ! loadStateFile (options->stateIn, options->plugin, options->state, error))
        return fail (error, usageError);

    interruption::install();

    // VST3 hosting needs JUCE's message manager on this thread.
    juce::ScopedJuceInitialiser_GUI juce;

    // When several commands are given, --list wins over --demo, and both win over rendering.
    if (options->list)
        return listCommand (*options);

    if (options->demoFolder != juce::File())
        return demoCommand (*options);

    return isBatch (*options) ? batchCommand (*options) : renderCommand (*options);
}
