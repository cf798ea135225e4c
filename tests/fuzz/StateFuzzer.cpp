// Feeds arbitrary bytes to the state restore. Every input must return at
// once, never crash, and leave every parameter finite and in range.
// On start, an empty corpus folder is seeded with blocks the plug-in writes.

#include "PluginProcessor.h"

#include <cstdlib>

namespace
{
    // Built once and never destroyed: libFuzzer leaves through exit(), after
    // JUCE's own statics are gone.
    GlimraProcessor& processor()
    {
        static auto* juce = new juce::ScopedJuceInitialiser_GUI();
        static auto* instance = new GlimraProcessor();
        juce::ignoreUnused (juce);
        return *instance;
    }

    void writeSeeds (const juce::File& corpus)
    {
        GlimraProcessor p;

        for (int program = -1; program < p.getNumPrograms(); ++program)
        {
            if (program >= 0)
                p.setCurrentProgram (program);

            p.apvts.getParameter ("bypass")->setValueNotifyingHost (program % 2 == 0 ? 1.0f : 0.0f);
            juce::MemoryBlock block;
            p.getStateInformation (block);
            corpus.getChildFile ("seed-" + juce::String (program + 1)).replaceWithData (block.getData(), block.getSize());
        }
    }
}

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i)
    {
        const juce::String arg ((*argv)[i]);
        const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (arg));

        if (! arg.startsWith ("-") && folder.isDirectory() && folder.getNumberOfChildFiles (juce::File::findFiles) == 0)
        {
            juce::ScopedJuceInitialiser_GUI juce;
            writeSeeds (folder);
        }
    }

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = processor();
    p.setStateInformation (data, (int) size);

    for (const auto* id : { "freq", "amount", "mix", "bypass" })
    {
        auto* parameter = p.apvts.getParameter (id);
        const auto value = p.apvts.getRawParameterValue (id)->load();
        const auto& range = parameter->getNormalisableRange();

        if (! std::isfinite (value) || value < range.start || value > range.end)
            std::abort();
    }

    if (! juce::isPositiveAndBelow (p.getCurrentProgram(), p.getNumPrograms()))
        std::abort();

    return 0;
}
