// The built LV2 bundle, found and described by lilv's tools and loaded through
// JUCE's LV2 hosting, as Linux hosts load it.

#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace
{
    const juce::File lv2Bundle { GLIMRA_LV2_BUNDLE_PATH };
    const juce::File vst3Bundle { GLIMRA_BUNDLE_PATH };
    const juce::StringArray presetNames { "Air", "Presence", "Sheen", "Aggressive", "Subtle" };

    /** Runs a command with LV2_PATH set to the build's LV2 folder only. */
    juce::String runWithLv2Path (juce::StringArray command)
    {
        juce::StringArray args { "env", "LV2_PATH=" + lv2Bundle.getParentDirectory().getFullPathName() };
        args.addArray (command);

        juce::ChildProcess process;
        EXPECT_TRUE (process.start (args));
        const auto output = process.readAllProcessOutput();
        EXPECT_TRUE (process.waitForProcessToFinish (30000));
        EXPECT_EQ (process.getExitCode(), 0u) << output;
        return output;
    }

    /** Keeps copies installed under ~/.lv2 out of JUCE's LV2 world for the test. */
    class Lv2Bundle : public testing::Test
    {
    protected:
        Lv2Bundle()
        {
            home.createDirectory();
            previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
            setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        }

        ~Lv2Bundle() override
        {
            setenv ("HOME", previousHome.toRawUTF8(), 1);
            home.deleteRecursively();
        }

        std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, int channels = 2)
        {
            juce::String error;
            auto instance = hostkit::loadPlugin (bundle, 48000.0, 256, channels, error);
            EXPECT_NE (instance, nullptr) << error;
            return instance;
        }

        juce::File home { juce::File::createTempFile ("glimra-lv2-home") };
        juce::String previousHome;
    };

    bool hasLilvTools()
    {
        return juce::File ("/usr/bin/lv2info").existsAsFile() && juce::File ("/usr/bin/lv2ls").existsAsFile();
    }

    /** Renders noise through the plug-in in blocks of 256 and returns the output. */
    juce::AudioBuffer<float> renderNoise (juce::AudioPluginInstance& plugin, int channels)
    {
        std::mt19937 random (3);
        std::uniform_real_distribution<float> noise (-0.7f, 0.7f);
        juce::AudioBuffer<float> audio (channels, 256 * 20);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, noise (random));

        juce::MidiBuffer midi;

        for (int start = 0; start < audio.getNumSamples(); start += 256)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), channels, start, 256);
            plugin.processBlock (block, midi);
        }

        return audio;
    }

    void settle (juce::AudioProcessor& plugin)
    {
        juce::AudioBuffer<float> silence (plugin.getTotalNumOutputChannels(), 64);
        silence.clear();
        juce::MidiBuffer midi;
        plugin.processBlock (silence, midi);
    }
}

TEST_F (Lv2Bundle, LilvToolsFindAndDescribeItWithItsFivePresets)
{
    if (! hasLilvTools())
        GTEST_SKIP() << "lv2ls and lv2info (Debian's lilv-utils) are not installed; scripts/setup.sh installs them";

    EXPECT_EQ (runWithLv2Path ({ "lv2ls" }).trim(), GLIMRA_LV2_URI);

    const auto info = runWithLv2Path ({ "lv2info", GLIMRA_LV2_URI });

    for (const auto* text : { "Name:              QEL GLIMRA", "Author:            QEL Audio", "X11UI", "state#interface",
                              "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2" })
        EXPECT_TRUE (info.contains (text)) << text << " missing from\n" << info;

    for (const auto& name : presetNames)
        EXPECT_TRUE (info.contains ("\t         " + name + "\n")) << name << " missing from\n" << info;

    // No author e-mail or homepage is published: none may point at the manifest.
    EXPECT_FALSE (info.contains ("Author Email")) << info;
    EXPECT_FALSE (info.contains ("Author Homepage")) << info;

    // The parameters, with their ranges and defaults, as LV2 parameters.
    const auto dsp = lv2Bundle.getChildFile ("dsp.ttl").loadFileAsString();

    for (const auto* block : { "rdfs:label \"Freq\" ;\n\trdfs:range atom:Float ;\n\tlv2:default 3000 ;\n\tlv2:minimum 1500 ;\n\tlv2:maximum 12000",
                               "rdfs:label \"Amount\" ;\n\trdfs:range atom:Float ;\n\tlv2:default 40 ;\n\tlv2:minimum 0 ;\n\tlv2:maximum 100",
                               "rdfs:label \"Mix\" ;\n\trdfs:range atom:Float ;\n\tlv2:default 35 ;\n\tlv2:minimum 0 ;\n\tlv2:maximum 100",
                               "rdfs:label \"Bypass\" ;" })
        EXPECT_TRUE (dsp.contains (block)) << block;
}

TEST_F (Lv2Bundle, HostSeesTheParametersAndTheFivePresets)
{
    for (const auto channels : { 1, 2 })
    {
        auto plugin = load (lv2Bundle, channels);
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->getPluginDescription().name, "QEL GLIMRA");
        // One fixed set of ports: stereo, which takes mono as dual mono.
        EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
        EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

        for (const auto* name : { "Freq", "Amount", "Mix", "Bypass" })
            EXPECT_NE (hostkit::findParameter (*plugin, name), nullptr) << name;

        juce::StringArray programs;
        for (int i = 0; i < plugin->getNumPrograms(); ++i)
            programs.add (plugin->getProgramName (i));

        programs.sort (false);
        auto expected = presetNames;
        expected.sort (false);
        EXPECT_EQ (programs, expected);
    }
}

TEST_F (Lv2Bundle, StateSavedByOneInstanceRestoresInAnother)
{
    auto first = load (lv2Bundle);
    ASSERT_NE (first, nullptr);

    for (const auto& [name, text] : { std::pair { "Freq", "5432" }, { "Amount", "12" }, { "Mix", "77" } })
    {
        auto* parameter = hostkit::findParameter (*first, name);
        parameter->setValueNotifyingHost (parameter->getValueForText (text));
    }

    settle (*first);
    juce::MemoryBlock state;
    first->getStateInformation (state);

    auto second = load (lv2Bundle);
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    settle (*second);

    for (const auto* name : { "Freq", "Amount", "Mix", "Bypass" })
        EXPECT_EQ (hostkit::findParameter (*second, name)->getCurrentValueAsText(),
                   hostkit::findParameter (*first, name)->getCurrentValueAsText()) << name;

    EXPECT_EQ (hostkit::findParameter (*second, "Freq")->getCurrentValueAsText(), "5432");

    // Both now sound the same.
    first->reset();
    second->reset();
    const auto a = renderNoise (*first, 2), b = renderNoise (*second, 2);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}
