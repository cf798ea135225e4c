// Writes the LV2 bundle's Turtle at build time from the parameter and preset
// tables the VST3 is made of, so that the two formats cannot drift apart.
//
//     glimra-lv2-turtle OUTDIR     writes manifest.ttl, glimra.ttl, presets.ttl and ui.ttl

#include "model/FactoryPresets.h"
#include "Identity.h"
#include "model/ParameterTable.h"
#include "model/Product.h"
#include "Ports.h"
#include "dsp/Oversampling.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
    // Each of the four files begins with this same block, so any of them can use every prefix. A
    // prefix used in any output must be declared here.
    const char* prefixes =
        "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
        "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
        "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
        "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
        "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
        "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
        "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
        "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
        "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
        "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
        "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

    // Wraps a URI in angle brackets as a Turtle IRI, with nothing escaped, so the text must
    // already be a valid IRI.
    std::string uri (const std::string& u) { return "<" + u + ">"; }

    std::string presetUri (std::size_t index)
    {
        // Presets are numbered from one: index 0 gives the prefix followed by 1. The manifest and
        // presets.ttl both call this, so a preset has the same URI in both files.
        return uri (Lv2Identity::presetUriPrefix + std::to_string (index + 1));
    }

    /** A number exactly: the fewest digits that read back as the same float,
        with a point, so Turtle reads a decimal (3000.0, 0.1, 12000.0).
    */
    std::string number (float value)
    {
        // Room for any %g form of a float at up to nine digits, including the sign and the
        // exponent.
        char text[48];

        // Tries one significant digit, then two, and so on up to nine, which is enough for any
        // finite float to read back exactly. For 35, one digit prints 4e+01, which reads back as
        // 40, so two digits give 35. For 0.1 the first try already matches.
        for (int digits = 1; digits <= 9; ++digits)
        {
            std::snprintf (text, sizeof text, "%.*g", digits, (double) value);

            // Compares as float, so a shorter text that only matches after rounding to single
            // precision is accepted.
            if (std::strtof (text, nullptr) == value)
                break;
        }

        std::string result = text;

        // A plain integer such as 35 gains .0 and becomes 35.0. An exponent form, such as 1.5e+03
        // which the search gives for 1500, already holds an e and is left as it is.
        if (result.find_first_of (".e") == std::string::npos)
            result += ".0";

        return result;
    }

    std::string unitOf (const Params::Parameter& entry)
    {
        const std::string unit = entry.unit;
        // Maps the table's unit to an LV2 units term: Hz to units:hz and % to units:pc. Any other
        // unit gives an empty string.
        return unit == "Hz" ? "units:hz" : unit == "%" ? "units:pc"
                                                       : "";
    }

    // One audio port. input picks the port class and the group the port joins, and channel becomes
    // its pg: designation.
    struct AudioPort
    {
        Lv2Ports::Index index;
        const char* symbol;
        const char* name;
        bool input;
        const char* channel;
        const char* comment;
    };

    // Written in this order, but each port's number comes from its index field, not from its place
    // in the array.
    constexpr AudioPort audioPorts[] {
        { Lv2Ports::inputLeft, "in_left", "Input L", true, "left", "Left input, or the only one of a mono track" },
        { Lv2Ports::inputRight, "in_right", "Input R", true, "right", "Right input" },
        { Lv2Ports::outputLeft, "out_left", "Output L", false, "left", "Left output: the input with the saturated band added" },
        { Lv2Ports::outputRight, "out_right", "Output R", false, "right", "Right output: the input with the saturated band added" },
    };

    /** What a host may show beside each parameter's port, in the table's order. */
    constexpr const char* parameterComments[] {
        "Corner of the high-pass: the band above it is saturated and added",
        "Drive into the saturator, from 1x at 0 % to 24x at 100 %",
        "Level of the saturated band added to the input; the input always passes at full level",
        "Processing on (any value above zero) or bypassed (zero); switching fades over 20 ms",
    };

    // Keeps one comment per parameter, so parameterComments[i] is in range for every i that
    // pluginTurtle loops over.
    static_assert (std::size (parameterComments) == Params::table.size());

    // Who makes it and under which terms, as the package's copyright file says.
    constexpr const char* homepage = "https://qel.audio/";
    constexpr const char* mailbox = "mailto:support@qel.audio";
    constexpr const char* licence = "https://spdx.org/licenses/AGPL-3.0-or-later";
    constexpr const char* shortDescription = "Harmonic exciter for the top of a mono or stereo signal";
    // These strings are written between double quotes with no escaping, so they must hold no
    // double quote or backslash.
    constexpr const char* description =
        "Splits off the band above a corner frequency, drives it into an anti-aliased soft saturator "
        "whose asymmetry adds even as well as odd harmonics, removes the offset that asymmetry leaves, "
        "and adds the result back to the untouched input. No latency, unless the saturator is oversampled "
        "(2x, 4x or 8x: 46, 52 or 54 frames, reported to the host).";

    // The project is a node of its own, named by the plug-in's URI with #project added; the
    // plug-in points to it through lv2:project.
    std::string projectUri() { return uri (std::string (Lv2Identity::pluginUri) + "#project"); }

    /** The maker, said alike of the project and the plug-in. (The homepage is
        the project's alone: DOAP lets one thing only have it.)
    */
    std::string maker()
    {
        // Builds a blank node in place, so each call writes a fresh copy. pluginTurtle uses it as
        // the maintainer of both the plug-in and the project.
        return std::string ("[\n        a foaf:Organization ;\n        foaf:name \"") + Product::maker + "\" ;\n        foaf:mbox <" + mailbox
               + "> ;\n        foaf:homepage <" + homepage + "> ;\n    ]";
    }

    // The audio ports as one stereo input and one stereo output, so hosts see
    // two buses, not four loose channels.
    std::string groupUri (bool input) { return uri (std::string (Lv2Identity::pluginUri) + (input ? "#input" : "#output")); }

    // An output port that reports a level; every meter port shares the same dB range, unit and
    // default.
    struct MeterPort
    {
        Lv2Ports::Index index;
        const char* symbol;
        const char* name;
        const char* comment;
    };

    constexpr MeterPort meterPorts[] {
        { Lv2Ports::inputLevel, "level_in", "Input level", "Peak of the input over the last run, dBFS (the bottom is silence)" },
        { Lv2Ports::outputLevel, "level_out", "Output level", "Peak of the output over the last run, dBFS (the bottom is silence)" },
    };

    // Builds glimra.ttl: one statement for the plug-in with all its ports, then the two port
    // groups, then the project. Ports are written in this order: audio, the parameter table,
    // meters, oversampling, latency. Each port carries its own lv2:index, so the order of the text
    // need not match the order of the indices.
    std::string pluginTurtle()
    {
        std::ostringstream t;
        t << prefixes
          << uri (Lv2Identity::pluginUri) << "\n"
          << "    a lv2:Plugin , doap:Project , lv2:DistortionPlugin ;\n"
          << "    doap:name \"" << Product::name << "\" ;\n"
          << "    lv2:project " << projectUri() << " ;\n"
          << "    doap:shortdesc \"" << shortDescription << "\" ;\n"
          << "    doap:description \"" << description << "\" ;\n"
          << "    doap:license <" << licence << "> ;\n"
          << "    doap:maintainer " << maker() << " ;\n"
          // The URI stands for the major version; LV2 counts the rest as minor and micro.
          << "    lv2:minorVersion " << Product::minorVersion << " ;\n"
          << "    lv2:microVersion " << Product::patchVersion << " ;\n"
          << "    lv2:optionalFeature lv2:hardRTCapable , urid:map ;\n"
          << "    lv2:extensionData state:interface ;\n"
          << "    pg:mainInput " << groupUri (true) << " ;\n"
          << "    pg:mainOutput " << groupUri (false) << " ;\n";

        // The first port opens the lv2:port predicate, after which the separator turns into a
        // comma, so later ports join the same object list. The meter ports and the ones after them
        // write the comma themselves, since the audio ports always come first.
        std::string separator = "    lv2:port ";

        for (const auto& p : audioPorts)
        {
            t << separator << "[\n"
              << "        a lv2:AudioPort , lv2:" << (p.input ? "InputPort" : "OutputPort") << " ;\n"
              << "        lv2:index " << p.index << " ;\n"
              << "        lv2:symbol \"" << p.symbol << "\" ;\n"
              << "        lv2:name \"" << p.name << "\" ;\n"
              << "        rdfs:comment \"" << p.comment << "\" ;\n"
              << "        pg:group " << groupUri (p.input) << " ;\n"
              << "        lv2:designation pg:" << p.channel << " ;\n"
              << "    ]";
            separator = " , ";
        }

        // i walks the parameter table and Lv2Ports::parameterPorts together, so both must list the
        // parameters in the same order.
        for (std::size_t i = 0; i < Params::table.size(); ++i)
        {
            const auto& entry = Params::table[i];
            t << separator << "[\n"
              << "        a lv2:ControlPort , lv2:InputPort ;\n"
              << "        lv2:index " << Lv2Ports::parameterPorts[i] << " ;\n";

            // The port equal to Lv2Ports::enabled gets a fixed symbol and name instead of the
            // table's id and name, a 0 to 1 range, and a default passed through
            // Lv2Ports::portValue instead of written plain.
            if (Lv2Ports::parameterPorts[i] == Lv2Ports::enabled)
            {
                // The bypass, as the host's own switch: on (1) plays, off bypasses.
                // Hosts with a bypass button of their own put it there.
                t << "        lv2:symbol \"enabled\" ;\n"
                  << "        lv2:name \"Enabled\" ;\n"
                  << "        rdfs:comment \"" << parameterComments[i] << "\" ;\n"
                  << "        lv2:designation lv2:enabled ;\n"
                  << "        lv2:portProperty lv2:toggled , pprops:notOnGUI ;\n"
                  << "        lv2:default " << number (Lv2Ports::portValue (i, entry.defaultValue)) << " ;\n"
                  << "        lv2:minimum 0.0 ;\n"
                  << "        lv2:maximum 1.0 ;\n"
                  << "    ]";
                // Skips the generic fields below, so this port gets no unit, no logarithmic
                // property and no step count.
                continue;
            }

            // The symbol is the table's id, the same name presets.ttl uses to set this port's
            // value.
            t << "        lv2:symbol \"" << entry.id << "\" ;\n"
              << "        lv2:name \"" << entry.name << "\" ;\n"
              << "        rdfs:comment \"" << parameterComments[i] << "\" ;\n"
              << "        lv2:default " << number (entry.defaultValue) << " ;\n"
              << "        lv2:minimum " << number (entry.minimum) << " ;\n"
              << "        lv2:maximum " << number (entry.maximum) << " ;\n"
              << "        units:unit " << unitOf (entry) << " ;\n";

            // A skew other than 1 marks the port logarithmic: freq, at 0.5, gets it, while amount
            // and mix, at 1, do not. The step count below is (maximum - minimum) / step + 1, so
            // freq gives 10500 + 1 = 10501 and amount gives 1000 + 1 = 1001, with lround absorbing
            // the float error in 100 / 0.1.
            if (entry.skew != 1.0f)
                t << "        lv2:portProperty pprops:logarithmic ;\n";

            // The plug-in snaps a value to the parameter's step, as the VST3 does.
            if (entry.step > 0.0f)
                t << "        pprops:rangeSteps " << (long) std::lround ((entry.maximum - entry.minimum) / entry.step) + 1 << " ;\n";

            t << "    ]";
        }

        // Each meter's default is its floor as well as its minimum, so its starting value is the
        // bottom of the range, which the port comment calls silence.
        for (const auto& [index, symbol, name, comment] : meterPorts)
            t << " , [\n"
              << "        a lv2:ControlPort , lv2:OutputPort ;\n"
              << "        lv2:index " << index << " ;\n"
              << "        lv2:symbol \"" << symbol << "\" ;\n"
              << "        lv2:name \"" << name << "\" ;\n"
              << "        rdfs:comment \"" << comment << "\" ;\n"
              << "        lv2:default " << number (Lv2Ports::meterFloorDb) << " ;\n"
              << "        lv2:minimum " << number (Lv2Ports::meterFloorDb) << " ;\n"
              << "        lv2:maximum " << number (Lv2Ports::meterCeilingDb) << " ;\n"
              << "        units:unit units:db ;\n"
              << "    ]";

        // Oversampling: a menu in generic hosts, not automated; and the
        // latency it brings, which hosts compensate.
        t << " , [\n"
          << "        a lv2:ControlPort , lv2:InputPort ;\n"
          << "        lv2:index " << Lv2Ports::oversampling << " ;\n"
          << "        lv2:symbol \"" << Params::oversampling.id << "\" ;\n"
          << "        lv2:name \"" << Params::oversampling.name << "\" ;\n"
          << "        rdfs:comment \"Runs the saturator at 2, 4 or 8 times the rate, for cleaner harmonics at the cost of latency and CPU\" ;\n"
          << "        lv2:portProperty lv2:integer , lv2:enumeration , pprops:notAutomatic ;\n"
          << "        lv2:default " << Params::oversampling.defaultIndex << " ;\n"
          << "        lv2:minimum 0 ;\n"
          << "        lv2:maximum " << Params::oversampling.choices.size() - 1 << " ;\n";

        // One scale point per choice, labelled with the choice's text and valued by its index,
        // from 0 for Off to 3 for 8x. This matches the stored index that
        // Params::oversampling.indexFor reads.
        for (std::size_t i = 0; i < Params::oversampling.choices.size(); ++i)
            t << "        lv2:scalePoint [ rdfs:label \"" << Params::oversampling.choices[i] << "\" ; rdf:value " << i << " ] ;\n";

        // Closes the oversampling port and writes the latency port, bounded by
        // dsp::maxLatencyFrames. lv2:reportsLatency and the lv2:latency designation mark it as the
        // port the host reads the delay from.
        t << "    ] , [\n"
          << "        a lv2:ControlPort , lv2:OutputPort ;\n"
          << "        lv2:index " << Lv2Ports::latency << " ;\n"
          << "        lv2:symbol \"latency\" ;\n"
          << "        lv2:name \"Latency\" ;\n"
          << "        rdfs:comment \"Delay of the output, in frames, from the oversampling\" ;\n"
          << "        lv2:designation lv2:latency ;\n"
          << "        lv2:portProperty lv2:reportsLatency , lv2:integer , pprops:notOnGUI ;\n"
          << "        lv2:default 0 ;\n"
          << "        lv2:minimum 0 ;\n"
          << "        lv2:maximum " << dsp::maxLatencyFrames << " ;\n"
          << "        units:unit units:frame ;\n"
          << "    ]";

        // Ends the plug-in statement, then declares the two groups; the output group names the
        // input group as its pg:source.
        t << " .\n\n"
          << groupUri (true) << "\n"
          << "    a pg:InputGroup , pg:StereoGroup ;\n"
          << "    lv2:symbol \"input\" ;\n"
          << "    lv2:name \"Input\" .\n\n"
          << groupUri (false) << "\n"
          << "    a pg:OutputGroup , pg:StereoGroup ;\n"
          << "    lv2:symbol \"output\" ;\n"
          << "    lv2:name \"Output\" ;\n"
          << "    pg:source " << groupUri (true) << " .\n\n"
          << projectUri() << "\n"
          << "    a doap:Project ;\n"
          << "    doap:name \"" << Product::name << "\" ;\n"
          << "    doap:shortdesc \"" << shortDescription << "\" ;\n"
          << "    doap:license <" << licence << "> ;\n"
          << "    doap:homepage <" << Lv2Identity::pluginUri << "> ;\n"
          << "    doap:maintainer " << maker() << " .\n";
        return t.str();
    }

    /** What a preset is, said alike in the manifest and in presets.ttl; the
        statement continues with what each file adds.
    */
    std::string presetHead (std::size_t index)
    {
        // Ends with a semicolon and leaves the statement open. The manifest adds rdfs:seeAlso and
        // a full stop, and presets.ttl adds the port values.
        return presetUri (index) + "\n"
               + "    a pset:Preset ;\n"
               + "    lv2:appliesTo " + uri (Lv2Identity::pluginUri) + " ;\n"
               + "    rdfs:label \"" + Presets::factoryValues[index].name + "\" ;\n";
    }

    // Builds presets.ttl: for each preset, its head followed by one lv2:port entry per stored
    // value, with symbols taken from the table by position.
    std::string presetsTurtle()
    {
        std::ostringstream t;
        t << prefixes;

        for (std::size_t i = 0; i < Presets::factoryValues.size(); ++i)
        {
            const auto& values = Presets::factoryValues[i].values;
            t << presetHead (i);

            // values holds only the first numPresetParameters entries, so the table's later
            // entries, the bypass among them, get no port entry here. The last value ends the
            // statement with a full stop and the others with a comma.
            for (std::size_t p = 0; p < values.size(); ++p)
                t << (p == 0 ? "    lv2:port " : "             ") << "[ lv2:symbol \"" << Params::table[p].id
                  << "\" ; pset:value " << number (values[p]) << " ]" << (p + 1 < values.size() ? " ,\n" : " .\n\n");
        }

        return t.str();
    }

    // Builds ui.ttl for the X11 editor: the features it requires and may use, then one float port
    // notification for each index from Lv2Ports::freq up to, but not including, Lv2Ports::count.
    std::string uiTurtle()
    {
        std::ostringstream t;
        t << prefixes
          << uri (Lv2Identity::uiUri) << "\n"
          << "    a ui:X11UI ;\n"
          << "    lv2:requiredFeature ui:idleInterface , ui:parent ;\n"
          << "    lv2:optionalFeature ui:resize , ui:noUserResize , opts:options , urid:map ;\n"
          << "    lv2:extensionData ui:idleInterface , opts:interface ;\n"
          << "    opts:supportedOption ui:scaleFactor ;\n";

        for (std::uint32_t port = Lv2Ports::freq; port < Lv2Ports::count; ++port)
            t << "    ui:portNotification [ ui:plugin " << uri (Lv2Identity::pluginUri)
              << " ; lv2:index " << port << " ; ui:protocol ui:floatProtocol ] ;\n";

        // The statement ends after the last notification's semicolon, which Turtle allows before
        // the full stop.
        t << "    .\n";
        return t.str();
    }

    // Builds manifest.ttl. It links the plug-in to its binary and to glimra.ttl, links the editor
    // to its binary and to ui.ttl, and lists each preset pointing at presets.ttl.
    std::string manifestTurtle()
    {
        std::ostringstream t;
        t << prefixes
          << uri (Lv2Identity::pluginUri) << "\n"
          << "    a lv2:Plugin ;\n"
          << "    lv2:binary <" << Lv2Identity::dspBinary << "> ;\n"
          << "    rdfs:seeAlso <glimra.ttl> ;\n"
          << "    ui:ui " << uri (Lv2Identity::uiUri) << " .\n\n"
          << uri (Lv2Identity::uiUri) << "\n"
          << "    a ui:X11UI ;\n"
          << "    ui:binary <" << Lv2Identity::uiBinary << "> ;\n"
          // Here as well as in ui.ttl: jalv decides whether its window can be
          // resized from what it read at discovery, which is the manifest.
          << "    lv2:optionalFeature ui:noUserResize ;\n"
          << "    rdfs:seeAlso <ui.ttl> .\n\n";

        // Each preset is stated here with the same head as in presets.ttl plus rdfs:seeAlso, so it
        // can be found from the manifest alone.
        for (std::size_t i = 0; i < Presets::factoryValues.size(); ++i)
            t << presetHead (i) << "    rdfs:seeAlso <presets.ttl> .\n\n";

        return t.str();
    }

    // Writes one file whole. Binary mode keeps the text's line ends unchanged, and trunc replaces
    // any older file.
    bool write (const std::string& folder, const char* name, const std::string& text)
    {
        std::ofstream out (folder + "/" + name, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();

        // Checked after close, so a failure to open, to write or to flush all show up here.
        if (! out)
            std::fprintf (stderr, "glimra-lv2-turtle: could not write %s/%s\n", folder.c_str(), name);

        return (bool) out;
    }
}

// Exits with 2 for wrong arguments, 1 when a file could not be written, and 0 when all four files
// were written.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: glimra-lv2-turtle OUTDIR\n");
        return 2;
    }

    const std::string folder = argv[1];

    // The && chain stops at the first failed write, so the files after it are not written, while
    // those written before it stay.
    return write (folder, "manifest.ttl", manifestTurtle())
                   && write (folder, "glimra.ttl", pluginTurtle())
                   && write (folder, "presets.ttl", presetsTurtle())
                   && write (folder, "ui.ttl", uiTurtle())
               ? 0
               : 1;
}
