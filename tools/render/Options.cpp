/*
 * Turns the program's arguments into a RenderOptions in a single left-to-right pass, stopping at
 * the first problem with a message in error and no result. Options in the value list take the
 * following argument whatever it looks like. Numeric values go through readRanged, which relies on
 * readNumber. A repeated option simply overwrites the earlier one. Anything not starting with a
 * dash is collected as a positional; after the loop the help, list and demo modes refuse
 * positionals, and otherwise the last positional becomes the output and all earlier ones the
 * inputs.
 */
#include "Options.h"

#include "PluginHost.h"

namespace
{
    /** Reads a whole decimal number, or nothing for anything else ("4k", "", "1e3x"). */
    std::optional<double> readNumber (const juce::String& text)
    {
        // Trimming lets padded values such as " 300 " through.
        const auto trimmed = text.trim();

        // The character filter turns away "4k" and also words strtod would otherwise accept, such
        // as "inf", "nan" or hex "0x10".
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
            return std::nullopt;

        auto* start = trimmed.toRawUTF8();
        char* end = nullptr;
        const auto value = std::strtod (start, &end);

        // These catch what the filter lets through: "." or "-" parse nothing, "1-2" leaves "-2"
        // unread, and "1e999" overflows to infinity.
        if (end == start || *end != 0 || ! std::isfinite (value))
            return std::nullopt;

        return value;
    }

    // Both bounds are inclusive; on failure value is left as it was, and error names the option
    // and the text exactly as typed.
    bool readRanged (const juce::String& option, const juce::String& text, double low, double high,
                     double& value, juce::String& error)
    {
        const auto number = readNumber (text);

        if (! number.has_value())
        {
            error = option + " wants a number, not '" + text + "'";
            return false;
        }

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
           "VST3 or LV2 plug-in, loaded as a DAW loads it, and writes a WAV file. Given several\n"
           "inputs, or a folder of them, and an existing output folder, it renders them in\n"
           "parallel, each to a WAV file of the same name in OUTDIR, and prints a table.\n"
           "\n"
           "  --plugin PATH       the .vst3 or .lv2 bundle (default: ~/.vst3/QEL GLIMRA.vst3, or\n"
           "                      else the package's /usr/lib/vst3/QEL GLIMRA.vst3)\n"
           "  --preset NAME|N     a factory preset by name or number 1-5 (Air, Presence, Sheen,\n"
           "                      Aggressive, Subtle)\n"
           "  --freq HZ           corner frequency, 1500 to 12000\n"
           "  --amount PCT        drive, 0 to 100\n"
           "  --mix PCT           level of the added band, 0 to 100\n"
           "  --bypass            the plug-in's own bypass on\n"
           "  --block N           host block size, 1 to 65536 (default 512)\n"
           "  --bits 16|24|32     output sample format (default 32: float)\n"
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
    RenderOptions options;
    // The default bundle is filled in before the loop so that --plugin, wherever it appears,
    // replaces it.
    options.plugin = hostkit::installedBundle();
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // Membership in this list decides whether the next argument is consumed, so "--mix -5"
        // takes "-5" as the value and then fails the range check rather than being read as an
        // unknown option.
        const auto takesValue = juce::StringArray { "--plugin", "--preset", "--freq", "--amount", "--mix", "--block",
                                                    "--bits", "--jobs", "--state", "--save-state", "--spectrum", "--demo" }.contains (arg);
        juce::String value;

        if (takesValue)
        {
            // A value-taking option as the last argument, such as a trailing "--freq", has nothing
            // to take.
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return std::nullopt;
            }

            value = args[++i];
        }

        // Paths are resolved against the current directory only when an option that names a file
        // is matched.
        const auto file = [&value] { return juce::File::getCurrentWorkingDirectory().getChildFile (value); };
        double number = 0.0;

        if (arg == "--help" || arg == "-h")       options.help = true;
        else if (arg == "--list")                 options.list = true;
        else if (arg == "--bypass")               options.bypass = true;
        else if (arg == "--plugin")               options.plugin = file();
        else if (arg == "--preset")               options.preset = value;
        else if (arg == "--state")                options.stateIn = file();
        else if (arg == "--save-state")           options.stateOut = file();
        else if (arg == "--spectrum")             options.spectrum = file();
        else if (arg == "--demo")                 options.demoFolder = file();
        else if (arg == "--freq")
        {
            if (! readRanged (arg, value, 1500.0, 12000.0, number, error))
                return std::nullopt;
            options.freq = (float) number;
        }
        else if (arg == "--amount" || arg == "--mix")
        {
            if (! readRanged (arg, value, 0.0, 100.0, number, error))
                return std::nullopt;
            (arg == "--amount" ? options.amount : options.mix) = (float) number;
        }
        else if (arg == "--block")
        {
            // A fraction such as "512.5" passes the range but not the floor test; either failure
            // replaces readRanged's message with this one. Exponent forms like "1e3" are accepted
            // as 1000.
            if (! readRanged (arg, value, 1.0, 65536.0, number, error) || number != std::floor (number))
            {
                error = "--block wants a whole number from 1 to 65536, not '" + value + "'";
                return std::nullopt;
            }
            options.blockSize = (int) number;
        }
        else if (arg == "--jobs")
        {
            // Same whole-number rule as --block; 0, the default meaning one per core, cannot be
            // given here, only left out.
            if (! readRanged (arg, value, 1.0, 256.0, number, error) || number != std::floor (number))
            {
                error = "--jobs wants a whole number from 1 to 256, not '" + value + "'";
                return std::nullopt;
            }
            options.jobs = (int) number;
        }
        else if (arg == "--bits")
        {
            // Compared as exact text, so "24.0" or "+24" is refused even though the numeric
            // options would take such forms.
            if (value != "16" && value != "24" && value != "32")
            {
                error = "--bits must be 16, 24 or 32, not '" + value + "'";
                return std::nullopt;
            }
            options.bits = value.getIntValue();
        }
        else if (arg.startsWith ("-") && arg != "-")
        {
            // Only dash-led words reach here; a lone "-" falls through to the positionals.
            error = "unknown option " + arg;
            return std::nullopt;
        }
        else
        {
            positional.add (arg);
        }
    }

    // A default-constructed File means --demo was not given; these three modes take no input or
    // output.
    if (options.help || options.list || options.demoFolder != juce::File())
    {
        if (! positional.isEmpty())
        {
            error = "unexpected argument '" + positional[0] + "'";
            return std::nullopt;
        }

        return options;
    }

    // Fewer than two positionals cannot name both an input and an output.
    if (positional.size() < 2)
    {
        error = "an input and an output file are needed (see --help)";
        return std::nullopt;
    }

    const auto here = juce::File::getCurrentWorkingDirectory();

    // All but the last positional are inputs: "a.wav b.wav out" gives inputs a.wav and b.wav and
    // output out; whether that is one file or a batch is left to the caller.
    for (int i = 0; i < positional.size() - 1; ++i)
        options.inputs.add (here.getChildFile (positional[i]));

    options.output = here.getChildFile (positional[positional.size() - 1]);
    return options;
}
