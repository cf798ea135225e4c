// Feeds arbitrary bytes to the render tool's checks of a --state file, as a
// VST3 state and as an LV2 one (through serd, lilv's Turtle reader, built in
// here). Each check must answer, accept only what the host's parser can take
// safely, and never crash, hang or grow: scripts/fuzz.sh runs it with a time
// limit per input and a ceiling on memory.
//
// On start, an empty corpus folder is seeded with a state of each format.

#include "SeedFolders.h"
#include "StateCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace
{
    void save (const std::string& path, const std::string& bytes)
    {
        std::ofstream (path, std::ios::binary).write (bytes.data(), (std::streamsize) bytes.size());
    }

    const std::string pluginUri = "urn:fuzz:glimra";

    /** JUCE's MemoryBlock::toBase64Encoding: the size, '.', then six bits a character from the lowest. */
    std::string juceBase64 (const std::string& bytes)
    {
        static const char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        std::string text = std::to_string (bytes.size()) + ".";

        for (size_t bit = 0; bit < bytes.size() * 8; bit += 6)
        {
            unsigned value = 0;

            for (size_t b = 0; b < 6 && bit + b < bytes.size() * 8; ++b)
                value |= (((unsigned char) bytes[(bit + b) / 8] >> ((bit + b) % 8)) & 1u) << b;

            text += alphabet[value];
        }

        return text;
    }

    void writeSeeds (const std::string& corpus)
    {
        const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<VST3PluginState>\n  <IComponent>"
                                + juceBase64 (std::string ("PARAMETERS\0\x01\x02program\0", 21)) + "</IComponent>\n  <IEditController>"
                                + juceBase64 ("ctl") + "</IEditController>\n</VST3PluginState>\n";
        std::string vst3 = "VC2!    " + xml;
        const auto length = (std::uint32_t) xml.size();
        std::memcpy (vst3.data() + 4, &length, 4);
        save (corpus + "/vst3", vst3);

        save (corpus + "/lv2", "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                               "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                               "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                               "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
                               "<urn:fuzz:preset>\n\ta pset:Preset ;\n\tlv2:appliesTo <"
                                   + pluginUri + "> ;\n"
                                                 "\tlv2:port [\n\t\tlv2:symbol \"freq\" ;\n\t\tpset:value 3000.0\n\t] , [\n"
                                                 "\t\tlv2:symbol \"mix\" ;\n\t\tpset:value 35.0\n\t] ;\n"
                                                 "\tstate:state [\n\t\t<urn:x#program> \"1\"^^<http://www.w3.org/2001/XMLSchema#int>\n\t] .\n");
    }
}

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    seedEmptyCorpusFolders (*argc, *argv, writeSeeds);

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > statecheck::largestState)
        return 0; // the tool reads no more

    const auto vst3 = statecheck::checkVst3State (data, size);
    const auto lv2 = statecheck::checkLv2State (data, size, pluginUri);

    // An accepted VST3 state nests two elements deep at most, whatever else it holds.
    if (vst3.empty())
    {
        int depth = 0, deepest = 0;
        std::uint32_t length = 0;
        std::memcpy (&length, data + 4, 4);

        for (size_t i = 8; i + 1 < 8 + (size_t) length; ++i)
            if (data[i] == '<' && data[i + 1] != '/' && data[i + 1] != '?')
                deepest = std::max (deepest, ++depth);
            else if (data[i] == '<')
                depth -= data[i + 1] == '/' ? 1 : 0;

        if (deepest > 2)
            std::abort();
    }

    (void) lv2;
    statecheck::guessKind (data, size);
    return 0;
}
