// The built LV2 bundle as Linux hosts meet it: found, described and validated
// by lilv's and LV2's own tools, run by lv2apply, instantiated bare through its
// C interface, and loaded through JUCE's LV2 hosting.

#include "PluginHost.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <random>

namespace
{
    // The bundle paths come from build macros. The LV2 bundle's parent folder is what
    // runWithLv2Path puts on LV2_PATH.
    const juce::File lv2Bundle { GLIMRA_LV2_BUNDLE_PATH };
    const juce::File vst3Bundle { GLIMRA_BUNDLE_PATH };
    const juce::StringArray presetNames { "Air", "Presence", "Sheen", "Aggressive", "Subtle" };

    /** Runs a command with LV2_PATH set to the build's LV2 folder and the
        system's (where LV2's own vocabularies live).
    */
    juce::String runWithLv2Path (juce::StringArray command)
    {
        // env sets LV2_PATH for the child alone, listing the build's folder before the system one,
        // and leaves this process's environment untouched.
        juce::StringArray args { "env", "LV2_PATH=" + lv2Bundle.getParentDirectory().getFullPathName() + ":/usr/lib/lv2" };
        args.addArray (command);

        juce::ChildProcess process;
        // These are EXPECTs, not ASSERTs, so a failed start, timeout or non-zero exit still
        // returns the output for the caller's own checks.
        EXPECT_TRUE (process.start (args));
        const auto output = process.readAllProcessOutput();
        EXPECT_TRUE (process.waitForProcessToFinish (60000));
        // The exit code is compared with 0u because getExitCode returns an unsigned value. The
        // message shows the command and its output.
        EXPECT_EQ (process.getExitCode(), 0u) << args.joinIntoString (" ") << "\n" << output;
        return output;
    }

    /** Keeps copies installed under ~/.lv2 out of JUCE's LV2 world for the test. */
    class Lv2Bundle : public testing::Test
    {
    protected:
        // HOME is pointed at a fresh empty folder, so anything under ~/.lv2 resolves inside it and
        // is never found.
        Lv2Bundle()
        {
            home.createDirectory();
            previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
            setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        }

        ~Lv2Bundle() override
        {
            // Puts HOME back to the value read in the constructor before deleting the temporary
            // folder.
            setenv ("HOME", previousHome.toRawUTF8(), 1);
            home.deleteRecursively();
        }

        // Loads at 48 kHz in blocks of 256. A null result fails the test, but is still returned so
        // that callers can stop with ASSERT_NE.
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
        // Only these fixed paths count, so tools installed elsewhere on PATH still lead to a skip.
        return juce::File ("/usr/bin/lv2info").existsAsFile() && juce::File ("/usr/bin/lv2ls").existsAsFile();
    }

    /** Renders noise through the plug-in in blocks of 256 and returns the output. */
    juce::AudioBuffer<float> renderNoise (juce::AudioPluginInstance& plugin, int channels)
    {
        // The fixed seed gives every call identical noise, which lets two instances' renders be
        // compared sample by sample.
        std::mt19937 random (3);
        std::uniform_real_distribution<float> noise (-0.7f, 0.7f);
        // Twenty blocks of 256, so 5120 frames per channel.
        juce::AudioBuffer<float> audio (channels, 256 * 20);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, noise (random));

        juce::MidiBuffer midi;

        for (int start = 0; start < audio.getNumSamples(); start += 256)
        {
            // The block refers to audio's own memory at offset start without copying. Processing
            // therefore overwrites the input in place, and audio ends up holding the output.
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), channels, start, 256);
            plugin.processBlock (block, midi);
        }

        return audio;
    }

    // Runs one silent 64-frame block, so that the plug-in has processed at least once since a
    // parameter or state change before its values are read or saved.
    void settle (juce::AudioProcessor& plugin)
    {
        juce::AudioBuffer<float> silence (plugin.getTotalNumOutputChannels(), 64);
        silence.clear();
        juce::MidiBuffer midi;
        plugin.processBlock (silence, midi);
    }
}

TEST_F (Lv2Bundle, LilvToolsFindDescribeAndValidateIt)
{
    if (! hasLilvTools())
        GTEST_SKIP() << "lv2ls and lv2info (Debian's lilv-utils) are not installed; scripts/test.sh installs them";

    // lv2ls lists the URI of every plug-in found on LV2_PATH.
    EXPECT_TRUE (runWithLv2Path ({ "lv2ls" }).contains (GLIMRA_LV2_URI));

    // The expected strings copy lv2info's exact column spaces and tab indents, so a change in that
    // tool's layout would fail them.
    const auto info = runWithLv2Path ({ "lv2info", GLIMRA_LV2_URI });

    // No required feature; the parameters as control ports named, ranged and
    // defaulted as the VST3 shows them; the host's bypass; the meters.
    for (const auto* text : { "Name:              QEL GLIMRA", "Author:            QEL Audio", "X11UI", "state#interface",
                              "Symbol:      freq\n\t\tName:        Freq\n\t\tMinimum:     1500.000000\n\t\tMaximum:     12000.000000\n\t\tDefault:     3000.000000",
                              "Symbol:      amount\n\t\tName:        Amount\n\t\tMinimum:     0.000000\n\t\tMaximum:     100.000000\n\t\tDefault:     40.000000",
                              "Symbol:      mix\n\t\tName:        Mix\n\t\tMinimum:     0.000000\n\t\tMaximum:     100.000000\n\t\tDefault:     35.000000",
                              "Symbol:      bypass\n\t\tName:        Bypass", "lv2core#toggled", "port-props#logarithmic",
                              "Designation: http://lv2plug.in/ns/lv2core#enabled", "Symbol:      level_in", "Symbol:      level_out" })
        EXPECT_TRUE (info.contains (text)) << text << " missing from\n" << info;

    EXPECT_FALSE (info.contains ("Required Features")) << info;
    EXPECT_FALSE (info.contains ("Author Email")) << info;

    // The leading indent and the trailing newline tie each preset name to a whole line of the
    // listing.
    for (const auto& name : presetNames)
        EXPECT_TRUE (info.contains ("\t         " + name + "\n")) << name << " missing from\n" << info;

    // LV2's validator: sord_validate against every vocabulary installed.
    if (! juce::File ("/usr/bin/lv2_validate").existsAsFile() || ! juce::File ("/usr/bin/sord_validate").existsAsFile())
        GTEST_SKIP() << "lv2_validate (lv2-dev) and sord_validate (sordi) are not installed";

    juce::StringArray validate { "lv2_validate" };

    // The search is not recursive, so only the .ttl files at the bundle's top level are validated.
    for (const auto& ttl : lv2Bundle.findChildFiles (juce::File::findFiles, false, "*.ttl"))
        validate.add (ttl.getFullPathName());

    // The summary text is checked here; the exit code is already checked inside runWithLv2Path.
    EXPECT_TRUE (runWithLv2Path (validate).contains ("Found 0 errors"));
}

namespace
{
    /** The DSP module opened as a bare LV2 host opens it, through its C interface. */
    struct Lv2Module
    {
        // RTLD_NOW resolves every symbol at open, so an unresolved one makes dlopen fail here
        // rather than at a later call.
        Lv2Module() : handle (dlopen (lv2Bundle.getChildFile ("glimra_dsp.so").getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL))
        {
            if (handle != nullptr)
                if (auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (handle, "lv2_descriptor")))
                    descriptor = entry (0);
        }

        ~Lv2Module()   { if (handle != nullptr) dlclose (handle); }

        void* handle;
        const LV2_Descriptor* descriptor = nullptr;
    };

    /** A host's URI map. */
    struct UridMap
    {
        static LV2_URID map (LV2_URID_Map_Handle h, const char* uri)
        {
            auto& ids = static_cast<UridMap*> (h)->ids;
            // size() is read before the insert, so ids start at 1 and count up. A URI already
            // present keeps its first id because emplace inserts nothing. For example, mapping A,
            // B, then A gives 1, 2, 1.
            return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
        }

        std::map<std::string, LV2_URID> ids;
        // The feature's handle is this object's address, so a UridMap must stay where it is while
        // any instance holds the feature.
        LV2_URID_Map feature { this, map };
    };

    /** An instance with its ports: audio of one block, controls at their defaults. */
    struct Lv2Instance
    {
        // Four audio buffers of blockSize frames are allocated before the instance is connected.
        // If instantiation fails, nothing is connected or activated.
        Lv2Instance (const LV2_Descriptor& d, const LV2_Feature* const* features, int blockSize = 512)
            : descriptor (d), instance (d.instantiate (&d, 48000.0, lv2Bundle.getFullPathName().toRawUTF8(), features)),
              audio (4, std::vector<float> ((size_t) blockSize))
        {
            if (instance == nullptr)
                return;

            // Ports 0 to 3 are audio; render treats 0 and 1 as inputs and 2 and 3 as outputs.
            for (uint32_t port = 0; port < 4; ++port)
                d.connect_port (instance, port, audio[port].data());

            // Ports 4 to 10 map in order onto controls, in the same order as the symbols in
            // control().
            for (uint32_t port = 4; port < 11; ++port)
                d.connect_port (instance, port, &controls[port - 4]);

            // Activation comes after all ports are connected and before any run.
            d.activate (instance);
        }

        ~Lv2Instance()
        {
            if (instance != nullptr)
            {
                // Deactivation must come before cleanup, and both are skipped for an instance that
                // failed to instantiate.
                descriptor.deactivate (instance);
                descriptor.cleanup (instance);
            }
        }

        // A linear search by symbol. An unknown symbol throws, which gtest reports as a failure of
        // the running test.
        float& control (const char* symbol)
        {
            const char* symbols[] { "freq", "amount", "mix", "bypass", "enabled", "level_in", "level_out" };

            for (size_t i = 0; i < std::size (symbols); ++i)
                if (std::strcmp (symbols[i], symbol) == 0)
                    return controls[i];

            throw std::logic_error (symbol);
        }

        /** Runs a signal through in blocks; channel 0 and 1 of signal. */
        testing_support::WavData render (const testing_support::WavData& in)
        {
            auto out = in;
            const auto blockSize = audio[0].size();

            // The last block may be short. For example, 4800 frames in blocks of 512 gives nine
            // full blocks (4608) and then one of 192.
            for (size_t start = 0; start < in.channels[0].size(); start += blockSize)
            {
                const auto n = std::min (blockSize, in.channels[0].size() - start);

                for (size_t ch = 0; ch < 2; ++ch)
                    std::copy_n (in.channels[ch].begin() + (long) start, n, audio[ch].begin());

                // n never exceeds blockSize, so the run stays within the connected buffers.
                descriptor.run (instance, (uint32_t) n);

                for (size_t ch = 0; ch < 2; ++ch)
                    std::copy_n (audio[2 + ch].begin(), n, out.channels[ch].begin() + (long) start);
            }

            return out;
        }

        const LV2_Descriptor& descriptor;
        LV2_Handle instance;
        std::vector<std::vector<float>> audio;
        // freq, amount and mix start at the defaults lv2info must report. Bypass starts at 0 and
        // enabled at 1. The two level ports start at 0 and are written by the plug-in.
        float controls[7] { 3000.0f, 40.0f, 35.0f, 0.0f, 1.0f, 0.0f, 0.0f };
    };

    // Both channels draw in turn from one generator, so channel 1 differs from channel 0. The same
    // seed gives the same signal on every call.
    testing_support::WavData noise (int frames, unsigned seed = 5)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> uniform (-0.6f, 0.6f);
        testing_support::WavData wav;
        wav.channels.assign (2, std::vector<float> ((size_t) frames));

        for (auto& channel : wav.channels)
            for (auto& s : channel)
                s = uniform (random);

        return wav;
    }

    /** The VST3 at the given plain settings, through JUCE's VST3 hosting in blocks of 512. */
    testing_support::WavData renderVst3 (const testing_support::WavData& in, float freq, float amount, float mix, int channels = 2)
    {
        juce::String error;
        auto plugin = hostkit::loadPlugin (vst3Bundle, 48000.0, 512, channels, error);
        EXPECT_NE (plugin, nullptr) << error;

        if (plugin == nullptr)
            return {};

        // The hosted parameters take normalised values: the VST3's ranges.
        const juce::NormalisableRange<float> freqRange (1500.0f, 12000.0f, 1.0f, 0.5f);

        // Amount and Mix are linear over 0 to 100, so a percentage divided by 100 is already
        // normalised.
        for (const auto& [name, value] : { std::pair { "Freq", freqRange.convertTo0to1 (freq) }, { "Amount", amount / 100.0f }, { "Mix", mix / 100.0f } })
            hostkit::findParameter (*plugin, name)->setValueNotifyingHost (value);

        // One silent block is processed with the new values before reset and prepareToPlay clear
        // the processing state, so the render starts from a cleared state at the chosen settings.
        juce::AudioBuffer<float> silence (channels, 16);
        silence.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (silence, midi);
        plugin->reset();
        plugin->prepareToPlay (48000.0, 512);

        auto out = in;
        // For a mono render, only channel 0 of the input is kept.
        out.channels.resize ((size_t) channels);
        const auto frames = (int) in.channels[0].size();

        for (int start = 0; start < frames; start += 512)
        {
            const auto n = std::min (512, frames - start);
            juce::AudioBuffer<float> block (channels, n);

            for (int ch = 0; ch < channels; ++ch)
                block.copyFrom (ch, 0, in.channels[(size_t) ch].data() + start, n);

            plugin->processBlock (block, midi);

            for (int ch = 0; ch < channels; ++ch)
                std::copy_n (block.getReadPointer (ch), n, out.channels[(size_t) ch].begin() + start);
        }

        return out;
    }

    // Compares the first `channels` channels over a's length; b must be at least as long as a.
    float largestDifference (const testing_support::WavData& a, const testing_support::WavData& b, size_t channels = 2)
    {
        float largest = 0.0f;

        for (size_t ch = 0; ch < channels; ++ch)
            for (size_t i = 0; i < a.channels[ch].size(); ++i)
                largest = std::max (largest, std::abs (a.channels[ch][i] - b.channels[ch][i]));

        return largest;
    }

    // The largest absolute difference per sample allowed between the LV2 and VST3 renders.
    constexpr float formatTolerance = 2.5e-7f;
}

TEST_F (Lv2Bundle, InstantiatesWithNoFeaturesAndWithEightByteBlockLengthOptions)
{
    Lv2Module module;
    // ASSERT stops the test here, and dlerror reports why opening or lookup failed.
    ASSERT_NE (module.descriptor, nullptr) << dlerror();
    EXPECT_STREQ (module.descriptor->URI, GLIMRA_LV2_URI);

    // What lv2apply passes: nothing. What Audacity passes: the block lengths as
    // atom:Int options of 8 bytes, beside a URI map.
    UridMap urids;
    const int64_t lengths[] { 1, 4096 };
    // Each option passes a pointer to an 8-byte integer, typed with the mapped atom:Int URID.
    const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__minBlockLength), 8, UridMap::map (&urids, LV2_ATOM__Int), &lengths[0] },
        { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__maxBlockLength), 8, UridMap::map (&urids, LV2_ATOM__Int), &lengths[1] },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
    };
    const LV2_Feature map { LV2_URID__map, &urids.feature }, opts { LV2_OPTIONS__options, (void*) options };
    const LV2_Feature* withOptions[] { &map, &opts, nullptr };

    const auto in = noise (4800);
    // Rendered once at the same settings as Lv2Instance's default controls, so both feature sets
    // compare against it.
    const auto expected = renderVst3 (in, 3000.0f, 40.0f, 35.0f);

    for (const auto* features : { (const LV2_Feature* const*) nullptr, (const LV2_Feature* const*) withOptions })
    {
        Lv2Instance plugin (*module.descriptor, features);
        ASSERT_NE (plugin.instance, nullptr) << (features == nullptr ? "no features" : "8-byte options");

        EXPECT_LE (largestDifference (plugin.render (in), expected), formatTolerance);
        // The threshold of 0.3 is half of the noise's largest magnitude, 0.6.
        EXPECT_GT (plugin.control ("level_in"), 0.3f) << "the meters' ports";
        EXPECT_GT (plugin.control ("level_out"), 0.3f);
    }
}

TEST_F (Lv2Bundle, Lv2applyRendersWhatTheVst3RendersAtTheSameSettings)
{
    if (! juce::File ("/usr/bin/lv2apply").existsAsFile())
        GTEST_SKIP() << "lv2apply (Debian's lilv-utils) is not installed";

    // lv2apply runs the plug-in one frame at a time: the same settings at the
    // same frames sound the same through any block size.
    const auto in = noise (24000, 11);
    const auto folder = home.getChildFile ("lv2apply");
    folder.createDirectory();
    const auto inPath = folder.getChildFile ("in.wav").getFullPathName().toStdString();
    const auto outPath = folder.getChildFile ("out.wav").getFullPathName().toStdString();
    ASSERT_TRUE (testing_support::writeFloatWav (inPath, in));

    struct Case { float freq, amount, mix; };

    // The cases include the lowest freq with amount and mix at 100, and an amount of 0.
    for (const auto [freq, amount, mix] : { Case { 8000.0f, 35.0f, 30.0f }, Case { 1500.0f, 100.0f, 100.0f }, Case { 4321.0f, 0.0f, 60.0f } })
    {
        // Each -c sets a control port by symbol. The same output file is overwritten on each pass.
        runWithLv2Path ({ "lv2apply", "-i", inPath, "-o", outPath, "-c", "freq", juce::String (freq), "-c", "amount", juce::String (amount),
                          "-c", "mix", juce::String (mix), GLIMRA_LV2_URI });

        testing_support::WavData out;
        ASSERT_TRUE (testing_support::readFloatWav (outPath, out));
        ASSERT_EQ (out.channels.size(), 2u);
        ASSERT_EQ (out.channels[0].size(), in.channels[0].size());

        // The VST3 side runs in blocks of 512, so matching within tolerance shows the output does
        // not depend on block size.
        EXPECT_LE (largestDifference (out, renderVst3 (in, freq, amount, mix)), formatTolerance) << freq << " Hz, " << amount << "%, " << mix << "%";
    }
}

TEST_F (Lv2Bundle, ProjectsOfTheEarlierBuildOpenWithTheirValues)
{
    // The earlier LV2 kept the VST3's state block as JUCE base-64 text; the
    // host restores it before it knows any port value. The values then hold
    // until the host moves a port; saved again, they survive.
    Lv2Module module;
    ASSERT_NE (module.descriptor, nullptr);
    // extension_data returns null when the state interface is absent, which the next line turns
    // into a stop.
    auto* stateInterface = static_cast<const LV2_State_Interface*> (module.descriptor->extension_data (LV2_STATE__interface));
    ASSERT_NE (stateInterface, nullptr);

    UridMap urids;
    const LV2_Feature map { LV2_URID__map, &urids.feature };
    const LV2_Feature* features[] { &map, nullptr };

    struct Store
    {
        std::map<LV2_URID, std::pair<LV2_URID, std::string>> entries;

        static LV2_State_Status store (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
        {
            // The value's bytes are copied into the map, so the stored state does not depend on
            // the plug-in's buffers.
            static_cast<Store*> (h)->entries[key] = { type, std::string (static_cast<const char*> (value), size) };
            return LV2_STATE_SUCCESS;
        }

        static const void* retrieve (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
        {
            auto& entries = static_cast<Store*> (h)->entries;
            const auto found = entries.find (key);

            // Null tells the plug-in the key is absent.
            if (found == entries.end())
                return nullptr;

            *size = found->second.second.size();
            *type = found->second.first;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            // The returned pointer stays valid as long as that entry is not changed.
            return found->second.second.data();
        }
    };

    juce::MemoryBlock block;
    ASSERT_TRUE (juce::File (GLIMRA_STATE_BLOCKS_DIR).getChildFile ("aggressive-edited-bypassed.state").loadFileAsData (block));
    // The file's bytes become JUCE base-64 text, the form the earlier build kept.
    const auto text = block.toBase64Encoding();

    Store earlier;
    // The stored size includes a terminating NUL, as atom:String values carry one.
    earlier.entries[UridMap::map (&urids, GLIMRA_LV2_URI ":StateString")] = { UridMap::map (&urids, LV2_ATOM__String), text.toStdString() + '\0' };

    const auto in = noise (9600);
    const auto playsAs = [&] (Lv2Instance& plugin, float freq, float amount, float mix, bool bypass)
    {
        // A fresh reference without features is built at the given controls on every call. Both
        // instances render the same input, so exact equality is required.
        Lv2Instance reference (*module.descriptor, nullptr);
        reference.control ("freq") = freq;
        reference.control ("amount") = amount;
        reference.control ("mix") = mix;
        reference.control ("bypass") = bypass ? 1.0f : 0.0f;
        return largestDifference (plugin.render (in), reference.render (in)) == 0.0f;
    };

    {
        // That project: "Aggressive" chosen, FREQ turned to 5.28 kHz, bypass on.
        Lv2Instance plugin (*module.descriptor, features);
        ASSERT_EQ (stateInterface->restore (plugin.instance, Store::retrieve, &earlier, 0, nullptr), LV2_STATE_SUCCESS);
        // The restored project must play as freq 5280, amount 70, mix 45 with bypass on.
        EXPECT_TRUE (playsAs (plugin, 5280.0f, 70.0f, 45.0f, true));

        // Saved again untouched: the values the host does not hold are kept.
        Store resaved;
        ASSERT_EQ (stateInterface->save (plugin.instance, Store::store, &resaved, 0, nullptr), LV2_STATE_SUCCESS);
        // Only the number of saved entries is checked, not their keys.
        EXPECT_EQ (resaved.entries.size(), 4u);

        Lv2Instance reopened (*module.descriptor, features);
        ASSERT_EQ (stateInterface->restore (reopened.instance, Store::retrieve, &resaved, 0, nullptr), LV2_STATE_SUCCESS);
        EXPECT_TRUE (playsAs (reopened, 5280.0f, 70.0f, 45.0f, true));

        // The host moves bypass: that port rules from now on, the rest still hold.
        Lv2Instance reference (*module.descriptor, nullptr);
        reference.control ("freq") = 5280.0f;
        reference.control ("amount") = 70.0f;
        reference.control ("mix") = 45.0f;
        reference.control ("bypass") = 1.0f;
        // The reference and the reopened instance each render once with bypass on and then switch
        // it off, so both share the same history before the compared render.
        reference.render (in);
        reference.control ("bypass") = 0.0f;

        reopened.control ("bypass") = 1.0f;
        reopened.render (in);
        reopened.control ("bypass") = 0.0f;

        EXPECT_EQ (largestDifference (reopened.render (in), reference.render (in)), 0.0f);
    }

    {
        // A damaged block changes nothing.
        Store damaged;
        // The damaged block is the first half of the base-64 text. Restoring it must still report
        // success and leave the defaults in force.
        damaged.entries[UridMap::map (&urids, GLIMRA_LV2_URI ":StateString")] = { UridMap::map (&urids, LV2_ATOM__String), text.substring (0, text.length() / 2).toStdString() + '\0' };
        Lv2Instance plugin (*module.descriptor, features);
        EXPECT_EQ (stateInterface->restore (plugin.instance, Store::retrieve, &damaged, 0, nullptr), LV2_STATE_SUCCESS);
        EXPECT_TRUE (playsAs (plugin, 3000.0f, 40.0f, 35.0f, false));
    }
}

TEST_F (Lv2Bundle, HostSeesTheParametersAndTheFivePresets)
{
    // Mono and stereo requests both must come back with two inputs and two outputs.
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

        EXPECT_EQ (hostkit::findParameter (*plugin, "Freq")->getCurrentValueAsText().getFloatValue(), 3000.0f);

        juce::StringArray programs;
        for (int i = 0; i < plugin->getNumPrograms(); ++i)
            programs.add (plugin->getProgramName (i));

        // Both lists are sorted the same way before comparing, so the order in which the host
        // lists programs does not matter.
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
        // Each value is set from text through the parameter's own text conversion, so "5432" must
        // read back as exactly 5432.
        parameter->setValueNotifyingHost (parameter->getValueForText (text));
    }

    // Settling before getStateInformation lets the saved state reflect the new values.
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

    // An explicit check, so that both instances agreeing on a wrong value still fails.
    EXPECT_EQ (hostkit::findParameter (*second, "Freq")->getCurrentValueAsText(), "5432");

    // Both now sound the same.
    first->reset();
    second->reset();
    const auto a = renderNoise (*first, 2), b = renderNoise (*second, 2);

    // ASSERT_EQ stops at the first differing sample and names its channel and index.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}
