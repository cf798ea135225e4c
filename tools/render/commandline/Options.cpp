/*
 * Turns the argument list into RenderOptions by running getopt_long over a writable copy of it,
 * checking each option's value as it arrives and stopping at the first bad one with a message in
 * error. The two anonymous helpers do the number checks: readNumber accepts only a complete finite
 * decimal, and readRanged adds inclusive bounds and the message. After the options, the remaining
 * operands become the inputs and the output, unless --help, --list or --demo asked for something
 * that takes none. usageText is the matching help text, which lists the settings in the order they
 * apply.
 */
#include "Options.h"

#include "FileIdentity.h"
#include "PluginHost.h"

#include <getopt.h>
#include <vector>

namespace
{
    /** Reads a whole decimal number, or nothing for anything else ("4k", "", "1e3x"). */
    std::optional<double> readNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();

        // The character filter turns away text that strtod would otherwise accept, such as "inf",
        // "nan" or hexadecimal "0x10".
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
            return std::nullopt;

        auto* start = trimmed.toRawUTF8();
        char* end = nullptr;
        const auto value = std::strtod (start, &end);

        // The end check refuses trailing text ("1.2.3" stops after "1.2"), and isfinite refuses an
        // overflow such as "1e999".
        if (end == start || *end != 0 || ! std::isfinite (value))
            return std::nullopt;

        return value;
    }

    bool readRanged (const juce::String& option, const juce::String& text, double low, double high,
                     double& value, juce::String& error)
    {
        const auto number = readNumber (text);

        if (! number.has_value())
        {
            error = option + " wants a number, not '" + text + "'";
            return false;
        }

        // Both bounds are inclusive: --freq 1500 and --freq 12000 both pass.
        if (*number < low || *number > high)
        {
            error = option + " " + text + " is out of range (" + juce::String (low) + " to " + juce::String (high) + ")";
            return false;
        }

        value = *number;
        return true;
    }
}

juce::String usageText()
{
    return "usage: glimra-render [options] IN OUT\n"
           "       glimra-render [options] IN... OUTDIR\n"
           "       glimra-render --list\n"
           "       glimra-render --demo DIR\n"
           "\n"
           "Renders an audio file (WAV, AIFF or FLAC; mono or stereo) through the QEL GLIMRA\n"
           "VST3 or LV2 plug-in, loaded as a DAW loads it, and writes it in the format OUT's\n"
           "extension names (.wav, .aiff or .flac). Given several inputs, or folders of them\n"
           "(sub-folders mirrored), and an existing output folder, it renders them in\n"
           "parallel, each to a WAV file of the same name in OUTDIR, and prints a table.\n"
           "Outputs appear only when complete.\n"
           "\n"
           "  --plugin PATH       the .vst3 or .lv2 bundle, or the .clap file (default:\n"
           "                      ~/.vst3/QEL GLIMRA.vst3, or else the package's\n"
           "                      /usr/lib/vst3/QEL GLIMRA.vst3)\n"
           "  --preset NAME|N     a factory preset by name or number 1-5 (Air, Presence, Sheen,\n"
           "                      Aggressive, Subtle)\n"
           "  --freq HZ           corner frequency, 1500 to 12000\n"
           "  --amount PCT        drive, 0 to 100\n"
           "  --mix PCT           level of the added band, 0 to 100\n"
           "  --bypass            the plug-in's own bypass on\n"
           "  --block N           host block size, 1 to 65536 (default 512)\n"
           "  --bits 16|24|32     output sample size (default: 32-bit float for WAV, 24 for\n"
           "                      AIFF and FLAC, which hold 16 or 24)\n"
           "  --dither tpdf|none  16 and 24-bit output: TPDF dither, the same on every run\n"
           "                      (default), or none, plain rounding; float is never dithered\n"
           "  --oversample 2|4|8  run the plug-in at that multiple of the rate, between two\n"
           "                      high-quality resamplers (fewer aliases, more time)\n"
           "  --loudness          EBU R 128 integrated loudness and true peak, in and out\n"
           "  --match-loudness    write the output at the input's integrated loudness\n"
           "  --skip-existing     leave an output that is already there alone (so a stopped\n"
           "                      batch, or a parallel run, picks up where it stopped)\n"
           "  --jobs N            files rendered at once in a batch (default: one per core)\n"
           "  --state FILE        load a state written by --save-state first\n"
           "  --save-state FILE   write the plug-in's state used for the render (its VST3\n"
           "                      component and controller state, as JUCE's host keeps them)\n"
           "  --spectrum PNG      draw the input and output spectra\n"
           "  --list              print the plug-in's identity, parameters and programs\n"
           "  --demo DIR          render a built-in demo with every preset into DIR\n"
           "\n"
           "Settings apply in this order: --state, --preset, then --freq, --amount, --mix, --bypass.\n";
}

std::optional<RenderOptions> parseOptions (const juce::StringArray& args, juce::String& error)
{
    // Long-only options start at 256, so none of them can equal a character that getopt_long
    // returns, such as 'h', ':' or '?'.
    enum Id
    {
        help = 'h',
        plugin = 256,
        preset,
        freq,
        amount,
        mix,
        bypass,
        block,
        bits,
        dither,
        jobs,
        oversample,
        loudness,
        matchLoudness,
        skipExisting,
        state,
        saveState,
        spectrum,
        demo,
        list
    };

    static const option longOptions[] {
        { "help", no_argument, nullptr, help }, { "list", no_argument, nullptr, list }, { "plugin", required_argument, nullptr, plugin }, { "preset", required_argument, nullptr, preset }, { "freq", required_argument, nullptr, freq }, { "amount", required_argument, nullptr, amount }, { "mix", required_argument, nullptr, mix }, { "bypass", no_argument, nullptr, bypass }, { "block", required_argument, nullptr, block }, { "bits", required_argument, nullptr, bits }, { "dither", required_argument, nullptr, dither }, { "jobs", required_argument, nullptr, jobs }, { "oversample", required_argument, nullptr, oversample }, { "loudness", no_argument, nullptr, loudness }, { "match-loudness", no_argument, nullptr, matchLoudness }, { "skip-existing", no_argument, nullptr, skipExisting }, { "state", required_argument, nullptr, state }, { "save-state", required_argument, nullptr, saveState }, { "spectrum", required_argument, nullptr, spectrum }, { "demo", required_argument, nullptr, demo }, { nullptr, 0, nullptr, 0 }
    };

    // getopt_long wants a writable argv and keeps its place in globals.
    std::vector<std::string> storage { "glimra-render" };
    // storage owns the bytes that argv points into, and optarg points into them too, so it must
    // outlive the loop. A program name goes first because args has none and getopt_long starts at
    // index 1.
    for (const auto& arg : args)
        storage.push_back (arg.toStdString());

    std::vector<char*> argv;
    for (auto& arg : storage)
        argv.push_back (arg.data());
    argv.push_back (nullptr);

    // With glibc, 0 makes getopt_long start over and reset its state, so each call parses afresh;
    // opterr 0 keeps it from printing messages of its own.
    optind = 0;
    opterr = 0;

    RenderOptions options;
    // The installed bundle is only the default; a --plugin later in the list replaces it.
    options.plugin = hostkit::installedBundle();

    for (;;)
    {
        int index = -1;
        // The leading ':' in the short-option string makes a missing value come back as ':' rather
        // than '?', which the ':' case reports.
        const auto id = getopt_long ((int) storage.size(), argv.data(), ":h", longOptions, &index);

        if (id == -1)
            break;

        // The argument getopt_long stopped at (an unknown option or one without its value), for the messages.
        const auto arg = juce::String::fromUTF8 (argv[(size_t) juce::jlimit (1, (int) storage.size() - 1, optind - 1)]);
        const auto value = juce::String::fromUTF8 (optarg != nullptr ? optarg : "");
        const auto file = [&]
        { return resolveAsSystem (value); };
        // For "--frq=abc" the name is "--frq", so messages show the option without its value.
        const auto name = arg.upToFirstOccurrenceOf ("=", false, false);
        double number = 0.0;

        const auto wholeNumber = [&] (const char* option, double low, double high) -> std::optional<int>
        {
            // A fraction such as "512.5" is in range but not whole; the range message is replaced
            // with one that says a whole number is wanted.
            if (! readRanged (option, value, low, high, number, error) || number != std::floor (number))
            {
                error = juce::String (option) + " wants a whole number from " + juce::String (low) + " to " + juce::String (high)
                        + ", not '" + value + "'";
                return std::nullopt;
            }

            return (int) number;
        };

        // An empty name or preset would quietly mean "none" or the current folder.
        if (optarg != nullptr && value.isEmpty() && index >= 0)
        {
            error = "--" + juce::String (longOptions[index].name) + " wants a value, not an empty one";
            return std::nullopt;
        }

        switch (id)
        {
            case help: options.help = true; break;
            case list: options.list = true; break;
            case bypass: options.bypass = true; break;
            case loudness: options.loudness = true; break;
            case matchLoudness: options.matchLoudness = true; break;
            case skipExisting: options.skipExisting = true; break;
            // The file options are only turned into names here; no file is opened.
            case plugin: options.plugin = file(); break;
            case preset: options.preset = value; break;
            case state: options.stateIn = file(); break;
            case saveState: options.stateOut = file(); break;
            case spectrum: options.spectrum = file(); break;
            case demo: options.demoFolder = file(); break;

            case freq:
                // --freq keeps fractions, unlike --block and --jobs.
                if (! readRanged ("--freq", value, 1500.0, 12000.0, number, error))
                    return std::nullopt;
                options.freq = (float) number;
                break;

            case amount:
            case mix:
                // One range and one message form serve both percentages; the conditional picks
                // which field gets the value.
                if (! readRanged (id == amount ? "--amount" : "--mix", value, 0.0, 100.0, number, error))
                    return std::nullopt;
                (id == amount ? options.amount : options.mix) = (float) number;
                break;

            case block:
                if (const auto n = wholeNumber ("--block", 1.0, 65536.0))
                    options.blockSize = *n;
                else
                    return std::nullopt;
                break;

            case jobs:
                if (const auto n = wholeNumber ("--jobs", 1.0, 256.0))
                    options.jobs = *n;
                else
                    return std::nullopt;
                break;

            case bits:
                // An exact text match, so " 16" or "016" is refused even though its number would
                // pass.
                if (value != "16" && value != "24" && value != "32")
                {
                    error = "--bits must be 16, 24 or 32, not '" + value + "'";
                    return std::nullopt;
                }
                options.bits = value.getIntValue();
                break;

            case dither:
                if (value != "tpdf" && value != "none")
                {
                    error = "--dither must be tpdf or none, not '" + value + "'";
                    return std::nullopt;
                }
                // Only "none" turns dither off; "tpdf" keeps the default.
                options.dither = value == "none" ? Quantiser::Dither::none : Quantiser::Dither::tpdf;
                break;

            case oversample:
                if (value != "1" && value != "2" && value != "4" && value != "8")
                {
                    error = "--oversample must be 2, 4 or 8, not '" + value + "'";
                    return std::nullopt;
                }
                options.oversample = value.getIntValue();
                break;

            case ':':
                error = name + " needs a value";
                return std::nullopt;

            default:
                // optopt holds the character of an unknown short option such as -x and is 0 for a
                // long one. A long name that is unknown, or an abbreviation like "--s" that fits
                // several options, gets the second message.
                error = (optopt != 0 ? "unknown option -" + juce::String::charToString ((juce::juce_wchar) optopt)
                                     : (name.startsWith ("--") ? "unknown or ambiguous option " : "unknown option ") + name);
                return std::nullopt;
        }
    }

    // getopt_long has moved the operands behind the options.
    juce::StringArray positional;
    // optind now indexes the first operand. A "--" also ends the options, so a name beginning with
    // "-" can follow it.
    for (auto i = (size_t) optind; i < storage.size(); ++i)
        positional.add (juce::String::fromUTF8 (argv[i]));

    // These commands take no operands, so a stray name is reported rather than dropped.
    if (options.help || options.list || options.demoFolder != juce::File())
    {
        if (! positional.isEmpty())
        {
            error = "unexpected argument '" + positional[0] + "'";
            return std::nullopt;
        }

        return options;
    }

    // With fewer than two operands there is nothing to write to, and a single operand gets this
    // message as well.
    if (positional.size() < 2)
    {
        error = "an input and an output file are needed (see --help)";
        return std::nullopt;
    }

    // An empty operand, such as '', is refused here rather than passed on as a name.
    if (positional.contains (juce::String()))
    {
        error = "an empty name is not a file";
        return std::nullopt;
    }

    // The last operand is the output and every earlier one is an input, so "a.wav b.wav out" gives
    // two inputs and one output.
    for (int i = 0; i < positional.size() - 1; ++i)
        options.inputs.add (resolveAsSystem (positional[i]));

    options.output = resolveAsSystem (positional[positional.size() - 1]);
    return options;
}
