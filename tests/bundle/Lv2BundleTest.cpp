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
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <thread>

namespace
{
    // Each test drives the built bundle in one of three ways: LV2 command-line tools run through
    // runWithLv2Path, the DSP module opened with dlopen and driven port by port through Lv2Module
    // and Lv2Instance, or JUCE's hosting through hostkit::loadPlugin in the Lv2Bundle fixture.
    // Audio rendered by the LV2 is compared with the VST3 rendered by renderVst3 at matching
    // settings, within formatTolerance, or bit for bit with another LV2 instance. The fixture
    // points HOME at a fresh temporary folder before each test and puts it back afterwards. The
    // X11 tests open the UI module as a host does, embed it in a window of their own, and read
    // sizes, hints and pixels back from the X server.
    const juce::File lv2Bundle { GLIMRA_LV2_BUNDLE_PATH };
    const juce::File vst3Bundle { GLIMRA_BUNDLE_PATH };
    const juce::StringArray presetNames { "Air", "Presence", "Sheen", "Aggressive", "Subtle" };

    /** Runs a command with LV2_PATH set to the build's LV2 folder and the
        system's (where LV2's own vocabularies live).
    */
    juce::String runWithLv2Path (juce::StringArray command)
    {
        // The build's own folder comes first and /usr/lib/lv2 second in the colon-separated
        // LV2_PATH, and `env` applies it to the child process only, so this test process's
        // environment is left as it was.
        juce::StringArray args { "env", "LV2_PATH=" + lv2Bundle.getParentDirectory().getFullPathName() + ":/usr/lib/lv2" };
        args.addArray (command);

        // Failures are recorded with EXPECT rather than ASSERT so the output is still returned and
        // the caller's own checks still run; the message carries the full command line and
        // everything the tool printed.
        juce::ChildProcess process;
        EXPECT_TRUE (process.start (args));
        // All output is read before waiting, so a tool that prints more than a pipe holds cannot
        // block; the wait then allows up to 60 seconds before the exit code is checked against
        // zero.
        const auto output = process.readAllProcessOutput();
        EXPECT_TRUE (process.waitForProcessToFinish (60000));
        EXPECT_EQ (process.getExitCode(), 0u) << args.joinIntoString (" ") << "\n"
                                              << output;
        return output;
    }

    /** Keeps copies installed under ~/.lv2 out of JUCE's LV2 world for the test. */
    class Lv2Bundle : public testing::Test
    {
    protected:
        // The member initialiser for home has already run, so the temporary path exists as a name;
        // createDirectory turns it into a folder to serve as HOME.
        Lv2Bundle()
        {
            home.createDirectory();
            previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
            // The third argument 1 overwrites any HOME already set, so every load in the test
            // looks under the temporary folder instead of the user's.
            setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        }

        ~Lv2Bundle() override
        {
            // If HOME was unset before the test, previousHome is empty and HOME is left set to an
            // empty string rather than unset.
            setenv ("HOME", previousHome.toRawUTF8(), 1);
            home.deleteRecursively();
        }

        // Loads at 48 kHz with blocks of 256 and the requested channel count; on failure the error
        // text is recorded and null is returned, so callers follow with ASSERT_NE before using it.
        std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, int channels = 2)
        {
            juce::String error;
            auto instance = hostkit::loadPlugin (bundle, 48000.0, 256, channels, error);
            EXPECT_NE (instance, nullptr) << error;
            return instance;
        }

        // createTempFile gives a unique name that does not yet exist, which the constructor then
        // creates as a directory and the destructor removes with all its contents.
        juce::File home { juce::File::createTempFile ("glimra-lv2-home") };
        juce::String previousHome;
    };

    bool hasLilvTools()
    {
        // Only the fixed /usr/bin paths are checked, not PATH, so tools installed elsewhere count
        // as missing and the tests using them are skipped.
        return juce::File ("/usr/bin/lv2info").existsAsFile() && juce::File ("/usr/bin/lv2ls").existsAsFile();
    }

    /** Renders noise through the plug-in in blocks of 256 and returns the output. */
    juce::AudioBuffer<float> renderNoise (juce::AudioPluginInstance& plugin, int channels)
    {
        // A fixed seed, so every call feeds the same noise;
        // StateSavedByOneInstanceRestoresInAnother depends on this to compare two instances sample
        // for sample.
        std::mt19937 random (3);
        std::uniform_real_distribution<float> noise (-0.7f, 0.7f);
        // Twenty blocks of 256, 5120 samples per channel.
        juce::AudioBuffer<float> audio (channels, 256 * 20);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, noise (random));

        juce::MidiBuffer midi;

        for (int start = 0; start < audio.getNumSamples(); start += 256)
        {
            // This buffer refers to a 256-sample window of audio's own memory rather than a copy,
            // so processing writes the output in place and audio ends up holding the processed
            // signal.
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), channels, start, 256);
            plugin.processBlock (block, midi);
        }

        return audio;
    }

    // One silent block of 64 samples at the plug-in's output channel count; the tests call it
    // after setting parameters or restoring state and before reading state or values back.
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

    // lv2ls lists every plug-in URI found on LV2_PATH, so this shows the built bundle is
    // discovered there.
    EXPECT_TRUE (runWithLv2Path ({ "lv2ls" }).contains (GLIMRA_LV2_URI));

    // The checks below match lv2info's output as literal text, tabs and column padding included,
    // so a change in how lilv lays out its report would break them as much as a change in the
    // bundle.
    const auto info = runWithLv2Path ({ "lv2info", GLIMRA_LV2_URI });

    // No required feature; the parameters as control ports named, ranged and
    // defaulted as the VST3 shows them; the host's bypass; the meters.
    for (const auto* text : { "Name:              QEL GLIMRA", "Author:            QEL Audio", "X11UI", "state#interface",
                              "Symbol:      freq\n\t\tName:        Freq\n\t\tMinimum:     1500.000000\n\t\tMaximum:     12000.000000\n\t\tDefault:     3000.000000",
                              "Symbol:      amount\n\t\tName:        Amount\n\t\tMinimum:     0.000000\n\t\tMaximum:     100.000000\n\t\tDefault:     40.000000",
                              "Symbol:      mix\n\t\tName:        Mix\n\t\tMinimum:     0.000000\n\t\tMaximum:     100.000000\n\t\tDefault:     35.000000",
                              "Symbol:      enabled\n\t\tName:        Enabled\n\t\tDesignation: http://lv2plug.in/ns/lv2core#enabled\n\t\tMinimum:     0.000000\n\t\tMaximum:     1.000000\n\t\tDefault:     1.000000",
                              "lv2core#toggled", "port-props#logarithmic",
                              "Symbol:      level_in", "Symbol:      level_out",
                              // Oversampling, a menu hosts do not automate, and the latency it brings.
                              "0 = \"Off\"", "1 = \"2x\"", "2 = \"4x\"", "3 = \"8x\"",
                              "Symbol:      oversampling\n\t\tName:        Oversampling\n\t\tMinimum:     0.000000\n\t\tMaximum:     3.000000\n\t\tDefault:     0.000000",
                              "lv2core#enumeration", "port-props#notAutomatic",
                              "Symbol:      latency\n\t\tName:        Latency\n\t\tDesignation: http://lv2plug.in/ns/lv2core#latency",
                              "lv2core#reportsLatency" })
        EXPECT_TRUE (info.contains (text)) << text << " missing from\n"
                                           << info;

    // One switch: the host's own bypass is the plug-in's.
    EXPECT_FALSE (info.contains ("Symbol:      bypass")) << info;

    // lv2info prints a Required Features section only when the plug-in declares at least one, so
    // its absence means none is required.
    EXPECT_FALSE (info.contains ("Required Features")) << info;

    // Who to write to, as the package's copyright file names them.
    EXPECT_TRUE (info.contains ("Author Email:      mailto:support@qel.audio")) << info;
    EXPECT_TRUE (info.contains ("Author Homepage:   https://qel.audio/")) << info;

    // Presets appear in lv2info's report as lines indented by a tab and spaces and ending in a
    // newline, which keeps a name from matching inside a longer one.
    for (const auto& name : presetNames)
        EXPECT_TRUE (info.contains ("\t         " + name + "\n")) << name << " missing from\n"
                                                                  << info;

    // LV2's validator: sord_validate against every vocabulary installed.
    if (! juce::File ("/usr/bin/lv2_validate").existsAsFile() || ! juce::File ("/usr/bin/sord_validate").existsAsFile())
        GTEST_SKIP() << "lv2_validate (lv2-dev) and sord_validate (sordi) are not installed";

    // As a user types it: the wrapper passes its arguments on unquoted, so a
    // bundle path with a space would be split and the bundle never read.
    // Every file read counts: the bundle's four beside the vocabularies.
    const auto filesChecked = [] (const juce::String& pattern)
    {
        // Run through sh -c so the shell expands the glob; the command string is passed unquoted,
        // which is why the bundle path must be free of spaces.
        const auto output = runWithLv2Path ({ "sh", "-c", "lv2_validate " + pattern });
        EXPECT_TRUE (output.contains ("Found 0 errors")) << output;
        // The count is the integer that follows the word "among" in the validator's summary line.
        return output.fromFirstOccurrenceOf ("among", false, false).getIntValue();
    };

    const auto bundle = lv2Bundle.getFullPathName();
    // An empty file gives a baseline: validating it counts the installed vocabularies plus that
    // one file, so a bundle of four files counts exactly three more. For example, a baseline of 40
    // means the bundle's glob should report 43.
    const auto empty = home.getChildFile ("empty.ttl");
    ASSERT_TRUE (empty.create());
    // Checked because the glob is handed to the shell unquoted; a space would split the path and
    // the count would no longer mean anything.
    EXPECT_FALSE (bundle.containsChar (' '));
    EXPECT_EQ (filesChecked (bundle + "/*.ttl"), filesChecked (empty.getFullPathName()) + 3);
}

namespace
{
    /** The DSP module opened as a bare LV2 host opens it, through its C interface. */
    struct Lv2Module
    {
        // RTLD_NOW resolves every symbol at load, so an unresolved one makes dlopen fail here
        // rather than later in a call; RTLD_LOCAL keeps the module's symbols out of the global
        // namespace. On failure descriptor stays null and the tests print dlerror().
        Lv2Module() : handle (dlopen (lv2Bundle.getChildFile ("glimra_dsp.so").getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL))
        {
            // Only descriptor index 0 is asked for; a module without lv2_descriptor leaves
            // descriptor null as well.
            if (handle != nullptr)
                if (auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (handle, "lv2_descriptor")))
                    descriptor = entry (0);
        }

        ~Lv2Module()
        {
            if (handle != nullptr)
                dlclose (handle);
        }

        void* handle;
        const LV2_Descriptor* descriptor = nullptr;
    };

    /** A host's URI map. */
    struct UridMap
    {
        // Hands out IDs from 1 upwards in the order URIs are first asked for, so 0, which LV2
        // reserves, is never issued. emplace keeps an existing entry, so a repeated URI gets its
        // first ID again: the first URI gets 1, a new second one 2, the first one again 1.
        static LV2_URID map (LV2_URID_Map_Handle h, const char* uri)
        {
            auto& ids = static_cast<UridMap*> (h)->ids;
            // ids.size() is read before the insert takes place, so a new entry receives the count
            // before it plus one.
            return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
        }

        std::map<std::string, LV2_URID> ids;
        // The feature's handle points at this object, so a UridMap must stay where it is, not
        // copied or moved, while any instance holds the feature.
        LV2_URID_Map feature { this, map };
    };

    /** An instance with its ports: audio of one block, controls at their defaults. */
    struct Lv2Instance
    {
        // The port layout this assumes: ports 0 to 3 are audio in L, in R, out L, out R, and ports
        // 4 to 11 are the controls, in the order of the symbols listed in control(). Each audio
        // port gets its own blockSize buffer, so inputs and outputs never share memory here.
        Lv2Instance (const LV2_Descriptor& d, const LV2_Feature* const* features, int blockSize = 512, double rate = 48000.0)
            : descriptor (d), instance (d.instantiate (&d, rate, lv2Bundle.getFullPathName().toRawUTF8(), features)),
              audio (4, std::vector<float> ((size_t) blockSize))
        {
            // On a failed instantiate nothing is connected or activated, and the destructor skips
            // deactivate and cleanup; the tests check instance right after construction.
            if (instance == nullptr)
                return;

            for (uint32_t port = 0; port < 4; ++port)
                d.connect_port (instance, port, audio[port].data());

            // Each control port is bound to an element of controls, so writing through control()
            // changes what the next run reads, and output ports such as the meters and latency can
            // be read there after a run.
            for (uint32_t port = 4; port < 12; ++port)
                d.connect_port (instance, port, &controls[port - 4]);

            d.activate (instance);
        }

        ~Lv2Instance()
        {
            if (instance != nullptr)
            {
                descriptor.deactivate (instance);
                descriptor.cleanup (instance);
            }
        }

        // The position of a symbol in this list equals its port number minus 4 and its index in
        // controls; a symbol not in the list throws std::logic_error carrying its name.
        float& control (const char* symbol)
        {
            const char* symbols[] { "freq", "amount", "mix", "level_in", "enabled", "level_out", "oversampling", "latency" };

            for (size_t i = 0; i < std::size (symbols); ++i)
                if (std::strcmp (symbols[i], symbol) == 0)
                    return controls[i];

            throw std::logic_error (symbol);
        }

        /** Runs a signal through in blocks; channel 0 and 1 of signal. */
        testing_support::WavData render (const testing_support::WavData& in)
        {
            // The output starts as a copy of the input, so it has the same channel count and
            // length; only channels 0 and 1 are overwritten.
            auto out = in;
            const auto blockSize = audio[0].size();

            for (size_t start = 0; start < in.channels[0].size(); start += blockSize)
            {
                // The final run is shorter when the length is not a whole number of blocks: 4800
                // frames in blocks of 512 give nine full runs, 4608 frames, then one of 192.
                const auto n = std::min (blockSize, in.channels[0].size() - start);

                for (size_t ch = 0; ch < 2; ++ch)
                    std::copy_n (in.channels[ch].begin() + (long) start, n, audio[ch].begin());

                // The run length is n, never more than the block size the ports were connected
                // with.
                descriptor.run (instance, (uint32_t) n);

                for (size_t ch = 0; ch < 2; ++ch)
                    std::copy_n (audio[2 + ch].begin(), n, out.channels[ch].begin() + (long) start);
            }

            return out;
        }

        const LV2_Descriptor& descriptor;
        LV2_Handle instance;
        std::vector<std::vector<float>> audio;
        // Defaults in port order: freq 3000, amount 40, mix 35, level_in 0, enabled 1, level_out
        // 0, oversampling 0, latency 0. These match the defaults the lv2info test expects.
        float controls[8] { 3000.0f, 40.0f, 35.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f };
    };

    // Two channels drawn in turn from one generator, left then right, uniform within ±0.6; the
    // same frames and seed always give the same signal.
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
    testing_support::WavData renderVst3 (const testing_support::WavData& in, float freq, float amount, float mix, int channels = 2,
                                         int oversampling = 0)
    {
        juce::String error;
        // A fresh VST3 instance on each call, at 48 kHz with blocks of 512 and the given channel
        // count; on failure an empty WavData is returned.
        auto plugin = hostkit::loadPlugin (vst3Bundle, 48000.0, 512, channels, error);
        EXPECT_NE (plugin, nullptr) << error;

        if (plugin == nullptr)
            return {};

        // The hosted parameters take normalised values: the VST3's ranges.
        const juce::NormalisableRange<float> freqRange (1500.0f, 12000.0f, 1.0f, 0.5f);

        // Amount and Mix map linearly from 0–100 to 0–1; the oversampling choices 0 to 3 map to 0,
        // 1/3, 2/3 and 1.
        for (const auto& [name, value] : { std::pair { "Freq", freqRange.convertTo0to1 (freq) }, { "Amount", amount / 100.0f }, { "Mix", mix / 100.0f }, { "Oversampling", (float) oversampling / 3.0f } })
            hostkit::findParameter (*plugin, name)->setValueNotifyingHost (value);

        // One silent block after the parameter changes, then reset and prepareToPlay, so the noise
        // is processed from a cleared state at the new values rather than from whatever the silent
        // block left behind.
        juce::AudioBuffer<float> silence (channels, 16);
        silence.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (silence, midi);
        plugin->reset();
        plugin->prepareToPlay (48000.0, 512);

        auto out = in;
        // Trimmed to the requested channel count, so a mono render compares only channel 0.
        out.channels.resize ((size_t) channels);
        const auto frames = (int) in.channels[0].size();

        for (int start = 0; start < frames; start += 512)
        {
            // The final block is shorter when the frame count is not a multiple of 512, as the LV2
            // renders do.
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

    // Returns the largest absolute difference between any two samples at the same position, over
    // the first channels channels and a's length; b must be at least as long as a. A result of
    // exactly 0 means the signals are bit-identical.
    float largestDifference (const testing_support::WavData& a, const testing_support::WavData& b, size_t channels = 2)
    {
        float largest = 0.0f;

        for (size_t ch = 0; ch < channels; ++ch)
            for (size_t i = 0; i < a.channels[ch].size(); ++i)
                largest = std::max (largest, std::abs (a.channels[ch][i] - b.channels[ch][i]));

        return largest;
    }

    // The largest sample difference allowed between an LV2 render and the VST3's at the same
    // settings.
    constexpr float formatTolerance = 2.5e-7f;
}

TEST_F (Lv2Bundle, InstantiatesWithNoFeaturesAndWithEightByteBlockLengthOptions)
{
    Lv2Module module;
    ASSERT_NE (module.descriptor, nullptr) << dlerror();
    EXPECT_STREQ (module.descriptor->URI, GLIMRA_LV2_URI);

    // What lv2apply passes: nothing. What Audacity passes: the block lengths as
    // atom:Int options of 8 bytes, beside a URI map.
    UridMap urids;
    // 64-bit values, and 8 is the size given for each option, while atom:Int is a 32-bit type in
    // LV2's atom vocabulary, so this shows the module instantiates when an option's size differs
    // from its type.
    const int64_t lengths[] { 1, 4096 };
    // A null-keyed entry ends the options array, as LV2 requires.
    const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__minBlockLength), 8, UridMap::map (&urids, LV2_ATOM__Int), &lengths[0] },
        { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__maxBlockLength), 8, UridMap::map (&urids, LV2_ATOM__Int), &lengths[1] },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
    };
    // The options feature's data is the array itself; the URI map is the same UridMap that issued
    // the option keys, so the plug-in maps the same URIs to the same IDs.
    const LV2_Feature map { LV2_URID__map, &urids.feature }, opts { LV2_OPTIONS__options, (void*) options };
    const LV2_Feature* withOptions[] { &map, &opts, nullptr };

    const auto in = noise (4800);
    // One VST3 reference at the LV2's default control values, against which both feature sets are
    // checked.
    const auto expected = renderVst3 (in, 3000.0f, 40.0f, 35.0f);

    // Two passes: features as a null pointer, and the map with the options; each pass builds a new
    // instance from the same descriptor.
    for (const auto* features : { (const LV2_Feature* const*) nullptr, (const LV2_Feature* const*) withOptions })
    {
        Lv2Instance plugin (*module.descriptor, features);
        ASSERT_NE (plugin.instance, nullptr) << (features == nullptr ? "no features" : "8-byte options");

        EXPECT_LE (largestDifference (plugin.render (in), expected), formatTolerance);
        // With noise peaking near ±0.6 at the input, both meters should read well above −12 dBFS
        // after the render.
        EXPECT_GT (plugin.control ("level_in"), -12.0f) << "the meters' ports, in dBFS";
        EXPECT_GT (plugin.control ("level_out"), -12.0f);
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

    struct Case
    {
        float freq, amount, mix;
    };

    // The cases reach both ends of Freq's range, Amount and Mix at 0 and 100, and a frequency off
    // any round value.
    for (const auto [freq, amount, mix] : { Case { 8000.0f, 35.0f, 30.0f }, Case { 1500.0f, 100.0f, 100.0f }, Case { 4321.0f, 0.0f, 60.0f } })
    {
        // Each case writes the same out.wav again; juce::String (float) formats the value as
        // lv2apply's -c option parses it.
        runWithLv2Path ({ "lv2apply", "-i", inPath, "-o", outPath, "-c", "freq", juce::String (freq), "-c", "amount", juce::String (amount),
                          "-c", "mix", juce::String (mix), GLIMRA_LV2_URI });

        testing_support::WavData out;
        ASSERT_TRUE (testing_support::readFloatWav (outPath, out));
        ASSERT_EQ (out.channels.size(), 2u);
        ASSERT_EQ (out.channels[0].size(), in.channels[0].size());

        // The VST3 renders in blocks of 512 while lv2apply runs single frames, so a match also
        // shows the result does not depend on block size.
        EXPECT_LE (largestDifference (out, renderVst3 (in, freq, amount, mix)), formatTolerance) << freq << " Hz, " << amount << "%, " << mix << "%";
    }
}

TEST_F (Lv2Bundle, EachOversamplingChoiceReportsItsLatencyPlaysItAndSoundsAsTheVst3)
{
    Lv2Module module;
    ASSERT_NE (module.descriptor, nullptr) << dlerror();
    const auto in = noise (9600, 8);

    // Each oversampling choice with the latency in frames expected on its latency port: 0 for off,
    // then 46, 52 and 54.
    for (const auto& [choice, latency] : { std::pair { 0, 0 }, { 1, 46 }, { 2, 52 }, { 3, 54 } })
    {
        // At MIX 0, the input delayed by the latency the port reports, exactly.
        {
            // Blocks of 333 put run boundaries at different places from the 512 used for the VST3
            // render below.
            Lv2Instance plugin (*module.descriptor, nullptr, 333);
            plugin.control ("oversampling") = (float) choice;
            plugin.control ("mix") = 0.0f;
            const auto out = plugin.render (in);
            // The latency port is an output, read after the render has run.
            EXPECT_EQ (plugin.control ("latency"), (float) latency);

            // The first latency frames are left unchecked; every frame after them must equal the
            // input frame latency earlier, bit for bit, on both channels.
            for (size_t ch = 0; ch < 2; ++ch)
                for (size_t i = (size_t) latency; i < in.channels[ch].size(); ++i)
                    ASSERT_EQ (out.channels[ch][i], in.channels[ch][i - (size_t) latency]) << "choice " << choice << ", frame " << i;
        }

        // With the band added, what the VST3 plays at the same choice.
        Lv2Instance plugin (*module.descriptor, nullptr, 512);
        plugin.control ("oversampling") = (float) choice;
        plugin.control ("freq") = 2500.0f;
        plugin.control ("amount") = 80.0f;
        plugin.control ("mix") = 60.0f;
        EXPECT_LE (largestDifference (plugin.render (in), renderVst3 (in, 2500.0f, 80.0f, 60.0f, 2, choice)), formatTolerance) << "choice " << choice;
    }
}

TEST_F (Lv2Bundle, ProjectsOfTheEarlierBuildOpenWithTheirValues)
{
    // The earlier LV2 kept the VST3's state block as JUCE base-64 text; the
    // host restores it before it knows any port value. The values then hold
    // until the host moves a port; saved again, they survive.
    Lv2Module module;
    ASSERT_NE (module.descriptor, nullptr);
    // The state interface comes from the descriptor's extension_data; a null result means the
    // module offers no state saving or restoring.
    auto* stateInterface = static_cast<const LV2_State_Interface*> (module.descriptor->extension_data (LV2_STATE__interface));
    ASSERT_NE (stateInterface, nullptr);

    UridMap urids;
    const LV2_Feature map { LV2_URID__map, &urids.feature };
    const LV2_Feature* features[] { &map, nullptr };

    struct Store
    {
        // Maps each key URID to its value's type URID and raw bytes, as a host's store would.
        std::map<LV2_URID, std::pair<LV2_URID, std::string>> entries;

        static LV2_State_Status store (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
        {
            // The bytes are copied into a std::string of exactly size bytes, so embedded or
            // trailing NULs are kept.
            static_cast<Store*> (h)->entries[key] = { type, std::string (static_cast<const char*> (value), size) };
            return LV2_STATE_SUCCESS;
        }

        // Returns null for a key never stored. Otherwise the pointer refers into the stored
        // string, valid while this Store lives and that entry is not overwritten.
        static const void* retrieve (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
        {
            auto& entries = static_cast<Store*> (h)->entries;
            const auto found = entries.find (key);

            if (found == entries.end())
                return nullptr;

            *size = found->second.second.size();
            *type = found->second.first;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return found->second.second.data();
        }
    };

    juce::MemoryBlock block;
    // A state block the VST3 saved, read from the folder the build names.
    ASSERT_TRUE (juce::File (GLIMRA_STATE_BLOCKS_DIR).getChildFile ("aggressive-edited-bypassed.state").loadFileAsData (block));
    const auto text = block.toBase64Encoding();

    Store earlier;
    // The terminating NUL is appended to the stored text and counted in its size, as an
    // atom:String value carries it.
    earlier.entries[UridMap::map (&urids, GLIMRA_LV2_URI ":StateString")] = { UridMap::map (&urids, LV2_ATOM__String), text.toStdString() + '\0' };

    const auto in = noise (9600);
    // Compares the instance's render with that of a fresh instance holding the given plain port
    // values, bit for bit; the fresh instance uses no features. Rendering also advances the tested
    // instance's state.
    const auto playsAs = [&] (Lv2Instance& plugin, float freq, float amount, float mix, bool bypass)
    {
        Lv2Instance reference (*module.descriptor, nullptr);
        reference.control ("freq") = freq;
        reference.control ("amount") = amount;
        reference.control ("mix") = mix;
        reference.control ("enabled") = bypass ? 0.0f : 1.0f;
        return largestDifference (plugin.render (in), reference.render (in)) == 0.0f;
    };

    {
        // That project: "Aggressive" chosen, FREQ turned to 5.28 kHz, bypass on.
        Lv2Instance plugin (*module.descriptor, features);
        // Restored straight after instantiation, before any port value has been changed: the ports
        // still hold their defaults, yet the plug-in must play the restored values.
        ASSERT_EQ (stateInterface->restore (plugin.instance, Store::retrieve, &earlier, 0, nullptr), LV2_STATE_SUCCESS);
        EXPECT_TRUE (playsAs (plugin, 5280.0f, 70.0f, 45.0f, true));

        // Saved again untouched: the values the host does not hold are kept.
        Store resaved;
        ASSERT_EQ (stateInterface->save (plugin.instance, Store::store, &resaved, 0, nullptr), LV2_STATE_SUCCESS);
        // The count of entries a re-save writes; which keys they are is not checked here, only
        // that restoring them plays the same.
        EXPECT_EQ (resaved.entries.size(), 4u);

        Lv2Instance reopened (*module.descriptor, features);
        ASSERT_EQ (stateInterface->restore (reopened.instance, Store::retrieve, &resaved, 0, nullptr), LV2_STATE_SUCCESS);
        EXPECT_TRUE (playsAs (reopened, 5280.0f, 70.0f, 45.0f, true));

        // The host switches its bypass: that port rules from now on, the rest still hold.
        Lv2Instance reference (*module.descriptor, nullptr);
        reference.control ("freq") = 5280.0f;
        reference.control ("amount") = 70.0f;
        reference.control ("mix") = 45.0f;
        reference.control ("enabled") = 0.0f;
        reference.render (in);
        reference.control ("enabled") = 1.0f;

        reopened.control ("enabled") = 0.0f;
        reopened.render (in);
        reopened.control ("enabled") = 1.0f;

        EXPECT_EQ (largestDifference (reopened.render (in), reference.render (in)), 0.0f);
    }

    {
        // A damaged block changes nothing.
        Store damaged;
        // Only the first half of the base-64 text, still NUL-terminated, so the block cannot be
        // decoded whole.
        damaged.entries[UridMap::map (&urids, GLIMRA_LV2_URI ":StateString")] = { UridMap::map (&urids, LV2_ATOM__String), text.substring (0, text.length() / 2).toStdString() + '\0' };
        Lv2Instance plugin (*module.descriptor, features);
        // Restore still reports success, and the instance then plays the port defaults,
        // unbypassed.
        EXPECT_EQ (stateInterface->restore (plugin.instance, Store::retrieve, &damaged, 0, nullptr), LV2_STATE_SUCCESS);
        EXPECT_TRUE (playsAs (plugin, 3000.0f, 40.0f, 35.0f, false));
    }
}

TEST_F (Lv2Bundle, HostSeesTheParametersAndTheFivePresets)
{
    // Asked for both mono and stereo; the plug-in's ports are the same in both cases.
    for (const auto channels : { 1, 2 })
    {
        auto plugin = load (lv2Bundle, channels);
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->getPluginDescription().name, "QEL GLIMRA");
        // One fixed set of ports: stereo, which takes mono as dual mono.
        EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
        EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

        // Bypass appears here as a JUCE parameter, although lv2info shows no port with that
        // symbol.
        for (const auto* name : { "Freq", "Amount", "Mix", "Bypass" })
            EXPECT_NE (hostkit::findParameter (*plugin, name), nullptr) << name;

        // The displayed text is parsed as a number, so "3000" and "3000.0" both pass.
        EXPECT_EQ (hostkit::findParameter (*plugin, "Freq")->getCurrentValueAsText().getFloatValue(), 3000.0f);

        juce::StringArray programs;
        for (int i = 0; i < plugin->getNumPrograms(); ++i)
            programs.add (plugin->getProgramName (i));

        // Both lists are sorted before comparison, so order does not matter, but each name must
        // appear exactly as many times as in presetNames.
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
        // Values go in as text through the parameter's own conversion, so each is set as a user
        // typing it would set it.
        parameter->setValueNotifyingHost (parameter->getValueForText (text));
    }

    // One block is processed after the changes and before the state is read.
    settle (*first);
    juce::MemoryBlock state;
    first->getStateInformation (state);

    auto second = load (lv2Bundle);
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    // One block is processed after the restore, so the values read below come from a processed
    // block.
    settle (*second);

    for (const auto* name : { "Freq", "Amount", "Mix", "Bypass" })
        EXPECT_EQ (hostkit::findParameter (*second, name)->getCurrentValueAsText(),
                   hostkit::findParameter (*first, name)->getCurrentValueAsText())
            << name;

    // Checked on its own as well, since matching text alone would also pass if both instances
    // still showed the default.
    EXPECT_EQ (hostkit::findParameter (*second, "Freq")->getCurrentValueAsText(), "5432");

    // Both now sound the same.
    first->reset();
    second->reset();
    const auto a = renderNoise (*first, 2), b = renderNoise (*second, 2);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}

//==============================================================================
// What a host may hand the module: shared buffers, any rate, any samples.

namespace
{
    /** A bare instance whose four audio ports take the buffers a pattern
        names: ports that name one buffer share it, as LV2 allows.
    */
    struct SharedBuffers
    {
        const char* name;
        // Indices into the four buffers renderShared allocates, one per audio port; equal indices
        // mean the ports share memory.
        int buffer[4]; ///< for in L, in R, out L, out R
    };

    const SharedBuffers sharingPatterns[] {
        { "all apart", { 0, 1, 2, 3 } },
        { "in place", { 0, 1, 0, 1 } },
        { "in R is out L", { 0, 1, 1, 3 } },
        { "in L is out R", { 0, 1, 2, 0 } },
        { "crossed", { 0, 1, 1, 0 } },
        { "left in place only", { 0, 1, 0, 3 } },
        { "one input buffer is out L", { 0, 0, 0, 3 } },
        { "one input buffer is out R", { 0, 0, 2, 0 } },
        { "outputs share a buffer apart", { 0, 1, 2, 2 } },
    };

    /** Renders through ports connected as the pattern says, in blocks of
        odd lengths, some beyond the plug-in's own stretches. Inputs that
        share a buffer get the left channel.
    */
    testing_support::WavData renderShared (const LV2_Descriptor& d, const SharedBuffers& pattern,
                                           const testing_support::WavData& in, float controls[6])
    {
        // Instantiated with an empty bundle path and no features; only the six control ports 4 to
        // 9 are bound, to the caller's array, so the meters end up in the caller's controls[3] and
        // controls[5].
        auto* instance = d.instantiate (&d, 48000.0, "", nullptr);
        EXPECT_NE (instance, nullptr);

        if (instance == nullptr)
            return {};

        // Each buffer holds 1024 frames, the longest run length in the list below.
        std::vector<std::vector<float>> buffers (4, std::vector<float> (1024));

        for (uint32_t port = 0; port < 4; ++port)
            d.connect_port (instance, port, buffers[(size_t) pattern.buffer[port]].data());

        for (uint32_t port = 4; port < 10; ++port)
            d.connect_port (instance, port, &controls[port - 4]);

        d.activate (instance);

        auto out = in;
        const auto frames = in.channels[0].size();
        // The run lengths repeat in this order. Their cycle covers 2496 frames, so 9000 frames
        // take three full cycles (7488), then runs of 1, 700 and 257 (ending at 8446), and a last
        // run of the remaining 554.
        const size_t lengths[] { 1, 700, 257, 1024, 3, 511 };

        // k advances in the loop's step only after its length has been added to start, so the n
        // computed in the body uses that same length for each run.
        for (size_t start = 0, k = 0; start < frames; start += lengths[k++ % std::size (lengths)])
        {
            const auto n = std::min (lengths[k % std::size (lengths)], frames - start);

            // The right input is copied first and the left last, so where both inputs share a
            // buffer the left channel remains in it.
            for (int ch = 1; ch >= 0; --ch)
                std::copy_n (in.channels[(size_t) ch].begin() + (long) start, n, buffers[(size_t) pattern.buffer[ch]].begin());

            d.run (instance, (uint32_t) n);

            // Outputs are read left then right after the run; when both share a buffer, both
            // copies read the same, last-written samples.
            for (size_t ch = 0; ch < 2; ++ch)
                std::copy_n (buffers[(size_t) pattern.buffer[2 + ch]].begin(), n, out.channels[ch].begin() + (long) start);
        }

        d.deactivate (instance);
        d.cleanup (instance);
        return out;
    }
}

TEST_F (Lv2Bundle, OutputsAreRightWhateverBuffersInputsAndOutputsShare)
{
    Lv2Module module;
    ASSERT_NE (module.descriptor, nullptr) << dlerror();

    for (const auto& pattern : sharingPatterns)
    {
        // Fresh noise for each pattern with the same seed.
        auto in = noise (9000, 11);

        // When the pattern feeds one buffer to both inputs, the reference gets the same left
        // signal on both channels, so the two renders receive the same input.
        if (pattern.buffer[0] == pattern.buffer[1])
            in.channels[1] = in.channels[0];

        // The two outputs in one buffer: the last written (right) is what remains.
        const auto outputsShare = pattern.buffer[2] == pattern.buffer[3];

        for (const auto enabled : { 1.0f, 0.0f })
        {
            // Two separate control arrays, so each instance writes its own meter readings and the
            // two can be compared afterwards.
            float apartControls[6] { 7000.0f, 100.0f, 100.0f, 0.0f, enabled, 0.0f };
            float sharedControls[6] { 7000.0f, 100.0f, 100.0f, 0.0f, enabled, 0.0f };
            // The reference is the pattern with all four buffers apart, at the same controls.
            const auto expected = renderShared (*module.descriptor, sharingPatterns[0], in, apartControls);
            const auto played = renderShared (*module.descriptor, pattern, in, sharedControls);

            if (outputsShare)
            {
                // With shared outputs both played channels hold the right output, so both are
                // compared with the reference's right channel.
                EXPECT_EQ (played.channels[0], expected.channels[1]) << pattern.name;
                EXPECT_EQ (played.channels[1], expected.channels[1]) << pattern.name;
            }
            else
            {
                EXPECT_EQ (largestDifference (played, expected), 0.0f) << pattern.name << (enabled > 0.5f ? "" : ", bypassed");
            }

            // The meters must read the same whatever buffers are shared, compared exactly.
            EXPECT_EQ (sharedControls[3], apartControls[3]) << "the input meter, " << pattern.name;
            EXPECT_EQ (sharedControls[5], apartControls[5]) << "the output meter, " << pattern.name;
        }
    }
}

TEST_F (Lv2Bundle, InstantiatesOnlyAtRatesItRunsAt)
{
    Lv2Module module;
    ASSERT_NE (module.descriptor, nullptr) << dlerror();
    const auto& d = *module.descriptor;

    // Rejected: zero, negative, denormal, and far too low or too high rates, as well as infinity
    // and NaN; an instance that is created anyway is cleaned up so it is not left behind.
    for (const auto rate : { 0.0, -44100.0, std::numeric_limits<double>::denorm_min(), 1.0e-310, 999.0, 1.0e11, 1.0e300,
                             std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        auto* instance = d.instantiate (&d, rate, "", nullptr);
        EXPECT_EQ (instance, nullptr) << rate;

        if (instance != nullptr)
            d.cleanup (instance);
    }

    // Accepted: from 1 kHz up to 1.536 MHz. At 1 kHz, 12000 Hz lies above the Nyquist frequency,
    // yet the output must still stay finite and bounded.
    for (const auto rate : { 1000.0, 8000.0, 22050.0, 44100.0, 192000.0, 384000.0, 768000.0, 1536000.0 })
    {
        // Blocks of 4096 and 4096 frames of noise, so each rate is rendered in a single run.
        Lv2Instance plugin (d, nullptr, 4096, rate);
        ASSERT_NE (plugin.instance, nullptr) << rate;
        plugin.control ("freq") = 12000.0f;
        plugin.control ("amount") = 100.0f;
        plugin.control ("mix") = 100.0f;
        const auto in = noise (4096, 2);
        const auto out = plugin.render (in);

        for (const auto& channel : out.channels)
            EXPECT_TRUE (std::all_of (channel.begin(), channel.end(), [] (float s)
                                      { return std::isfinite (s) && std::abs (s) < 4.0f; }))
                << rate;

        // Compared exactly, so any change to the left channel at all counts as the band being
        // added.
        EXPECT_NE (out.channels[0], in.channels[0]) << "the band was added at " << rate;
    }
}

TEST_F (Lv2Bundle, SamplesNearTheLargestFloatCostOnlyTheirOwnRun)
{
    Lv2Module module;
    ASSERT_NE (module.descriptor, nullptr) << dlerror();

    for (const auto rate : { 96000.0, 384000.0 })
    {
        // A run ending in 24 frames at the top of the float range, then
        // ordinary audio in the next runs, which must play as a fresh
        // instance plays them.
        auto in = noise (2048, 4);
        // Frames 488 to 511, the last 24 frames of the first 512-frame run, are set to the largest
        // finite float, positive on the left and negative on the right.
        std::fill_n (in.channels[0].begin() + 512 - 24, 24, std::numeric_limits<float>::max());
        std::fill_n (in.channels[1].begin() + 512 - 24, 24, -std::numeric_limits<float>::max());

        auto after = in;

        // The same signal without its first run, so the fresh instance starts from the frame where
        // the hit instance's second run begins.
        for (auto& channel : after.channels)
            channel.erase (channel.begin(), channel.begin() + 512);

        // Both use runs of 512, so every extreme frame falls inside the hit instance's first run.
        Lv2Instance hit (*module.descriptor, nullptr, 512, rate), fresh (*module.descriptor, nullptr, 512, rate);
        ASSERT_TRUE (hit.instance != nullptr && fresh.instance != nullptr);

        for (auto* plugin : { &hit, &fresh })
        {
            // Freq stays at its 3000 Hz default in both instances.
            plugin->control ("amount") = 100.0f;
            plugin->control ("mix") = 100.0f;
        }

        const auto hitOut = hit.render (in);
        const auto freshOut = fresh.render (after);

        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto& played = freshOut.channels[ch];
            // The hit instance's output from frame 512 on must match the fresh instance's from
            // frame 0; mismatch finds the first frame that differs, and the failure message
            // reports it in the hit instance's frame numbers.
            const auto differ = std::mismatch (played.begin(), played.end(), hitOut.channels[ch].begin() + 512);
            EXPECT_EQ (differ.first, played.end()) << rate << ", channel " << ch << ": from frame "
                                                   << 512 + (differ.first - played.begin()) << " on, " << (differ.first != played.end() ? *differ.second : 0.0f)
                                                   << " where a fresh instance plays " << (differ.first != played.end() ? *differ.first : 0.0f);
            EXPECT_TRUE (std::all_of (hitOut.channels[ch].begin() + 512, hitOut.channels[ch].end(), [] (float s)
                                      { return std::isfinite (s); }))
                << rate;
        }
    }
}

TEST_F (Lv2Bundle, TheMetersReadInDecibelsWithinTheRangeTheirPortsDeclare)
{
    if (! hasLilvTools())
        GTEST_SKIP() << "lv2info (Debian's lilv-utils) is not installed";

    // The declared range of each meter, as a host reads it.
    const auto info = runWithLv2Path ({ "lv2info", GLIMRA_LV2_URI });
    // Reads a number from lv2info's report: the text after the symbol's heading, then after the
    // first occurrence of the field from there on, with leading space removed.
    const auto declared = [&] (const char* symbol, const char* field)
    {
        return info.fromFirstOccurrenceOf (juce::String ("Symbol:      ") + symbol, false, false)
            .fromFirstOccurrenceOf (field, false, false)
            .trimStart()
            .getFloatValue();
    };

    Lv2Module module;
    ASSERT_NE (module.descriptor, nullptr) << dlerror();

    for (const auto* symbol : { "level_in", "level_out" })
    {
        EXPECT_EQ (declared (symbol, "Minimum:"), -60.0f) << symbol;
        EXPECT_EQ (declared (symbol, "Maximum:"), 18.0f) << symbol;
    }

    // Levels from silence up to the largest float; each noise sample is scaled by level / 0.6, so
    // its peak comes close to level and stays finite even at the top of the float range.
    for (const auto level : { 0.0f, 1.0f, 1.0e3f, std::numeric_limits<float>::max() })
    {
        // Full-scale noise at AMOUNT and MIX 100 reads near +9.5 dB; louder input meets the top.
        Lv2Instance plugin (*module.descriptor, nullptr);
        plugin.control ("freq") = 1500.0f;
        plugin.control ("amount") = 100.0f;
        plugin.control ("mix") = 100.0f;
        auto in = noise (512, 8);

        for (auto& channel : in.channels)
            for (auto& s : channel)
                s = s / 0.6f * level;

        plugin.render (in);

        for (const auto* symbol : { "level_in", "level_out" })
        {
            EXPECT_GE (plugin.control (symbol), declared (symbol, "Minimum:")) << symbol << " at input level " << level;
            EXPECT_LE (plugin.control (symbol), declared (symbol, "Maximum:")) << symbol << " at input level " << level;
        }

        // Silence must read exactly at the declared minimum.
        if (level == 0.0f)
            EXPECT_EQ (plugin.control ("level_out"), -60.0f) << "silence at the bottom";

        if (level == 1.0f)
            EXPECT_GT (plugin.control ("level_out"), 6.0f) << "the loudest ordinary output this test expects to meet";
    }

    // What a host that draws the port itself shows: a -6 dBFS peak as -6 dB.
    Lv2Instance bypassed (*module.descriptor, nullptr);
    bypassed.control ("enabled") = 0.0f;
    testing_support::WavData tone;
    tone.channels.assign (2, std::vector<float> (4800));

    // A 1 kHz sine of amplitude 0.5 at 48 kHz: 48 samples per cycle, 100 cycles in 4800 frames,
    // both channels identical.
    for (size_t i = 0; i < 4800; ++i)
        tone.channels[0][i] = tone.channels[1][i] = 0.5f * (float) std::sin (2.0 * M_PI * 1000.0 * (double) i / 48000.0);

    bypassed.render (tone);
    // 20·log10(0.5) ≈ −6.02 dB, the peak; the sine's RMS would read near −9 dB, so this shows the
    // meters read peaks.
    EXPECT_NEAR (bypassed.control ("level_in"), -6.02f, 0.01f);
    EXPECT_NEAR (bypassed.control ("level_out"), -6.02f, 0.01f);
}

TEST_F (Lv2Bundle, EnabledPlaysAboveZeroAndBypassesAtZeroAsTheLv2CoreDefinesIt)
{
    Lv2Module module;
    ASSERT_NE (module.descriptor, nullptr) << dlerror();

    const auto in = noise (4800, 21);
    // A fresh instance at the given enabled value, rendering the same noise each time.
    const auto renderAt = [&] (float enabled)
    {
        Lv2Instance plugin (*module.descriptor, nullptr);
        plugin.control ("enabled") = enabled;
        return plugin.render (in);
    };

    const auto playing = renderAt (1.0f), bypassed = renderAt (0.0f);
    ASSERT_GT (largestDifference (playing, in), 0.01f);
    EXPECT_EQ (largestDifference (bypassed, in), 0.0f) << "bypassed from the start, the input untouched";

    // Any value above zero must play exactly as 1 does, and zero or below exactly as 0 does, each
    // from the start of a fresh instance.
    for (const auto enabled : { 1.0e-6f, 0.1f, 0.49f, 0.5f, 1.0f, 0.0f, -1.0f })
        EXPECT_EQ (largestDifference (renderAt (enabled), enabled > 0.0f ? playing : bypassed), 0.0f) << "enabled = " << enabled;

    // Switched at run time, it fades as any bypass does: no step where it changes.
    Lv2Instance plugin (*module.descriptor, nullptr);
    // Playing at 0.1, the smallest value tried here apart from 1e-6, then switched to 0 at run
    // time on the same instance.
    plugin.control ("enabled") = 0.1f;
    plugin.render (in);
    plugin.control ("enabled") = 0.0f;
    const auto fading = plugin.render (in);
    EXPECT_GT (largestDifference (fading, in), 0.0f) << "the band fades out rather than stopping";
}

namespace
{
    // Counts the errors Xlib hands to hostErrorHandler; the test checks it is still zero at the
    // end.
    int hostErrors = 0;

    // Returns 0 and keeps the process running, unlike Xlib's default handler, which exits.
    int hostErrorHandler (Display*, XErrorEvent*)
    {
        ++hostErrors;
        return 0;
    }

    /** The built window's module, opened as a host opens it; never unloaded,
        as JUCE lives inside it.
    */
    struct Lv2UiModule
    {
        Lv2UiModule()
        {
            // RTLD_NODELETE keeps the module mapped even if it is closed, and the handle is never
            // closed; the descriptor stays null if loading, the entry point or descriptor 0 fails,
            // and idle stays null if the module offers no idle interface.
            if (auto* handle = dlopen (lv2Bundle.getChildFile ("glimra_ui.so").getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))
                if (const auto entry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (handle, "lv2ui_descriptor")))
                    if ((descriptor = entry (0)) != nullptr)
                        idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
        }

        const LV2UI_Descriptor* descriptor = nullptr;
        const LV2UI_Idle_Interface* idle = nullptr;
    };

    /** The error handler in place now, left in place. */
    XErrorHandler currentErrorHandler()
    {
        // XSetErrorHandler returns the handler it replaces, so setting one and immediately setting
        // the old one back reads the current handler and leaves it in place.
        const auto current = XSetErrorHandler (hostErrorHandler);
        XSetErrorHandler (current);
        return current;
    }
}

TEST_F (Lv2Bundle, TheWindowLeavesTheHostsXErrorHandlerInPlace)
{
    // Xlib has one error handler per process, and a host's (Xlib's default
    // exits) must be the one in place whenever the host's code runs.
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        GTEST_SKIP() << "no X display (scripts/test.sh runs the tests under Xvfb)";

    const Lv2UiModule module;
    ASSERT_NE (module.descriptor, nullptr) << dlerror();
    const auto* descriptor = module.descriptor;
    const auto* idle = module.idle;
    ASSERT_NE (idle, nullptr);

    // A 600 by 450 parent, mapped and synced so the server knows it before the UI embeds its
    // window in it.
    const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 600, 450, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False);

    // The host's handler goes in before instantiate; previous keeps whatever was there before, so
    // it can be put back at the end.
    const auto previous = XSetErrorHandler (hostErrorHandler);
    // The parent's X window ID is passed as the pointer value itself, as LV2's parent feature
    // carries it.
    const LV2_Feature parentFeature { LV2_UI__parent, (void*) (uintptr_t) parent };
    const LV2_Feature* features[] { &parentFeature, nullptr };
    LV2UI_Widget widget = nullptr;
    // A lambda without captures converts to the plain function pointer the UI descriptor expects;
    // it ignores every write.
    const auto write = [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {};

    auto* ui = descriptor->instantiate (descriptor, GLIMRA_LV2_URI, lv2Bundle.getFullPathName().toRawUTF8(), write, nullptr, &widget, features);
    ASSERT_NE (ui, nullptr);
    EXPECT_NE (widget, nullptr);
    EXPECT_EQ (currentErrorHandler(), hostErrorHandler) << "after instantiate";

    const float level = -6.0f;
    for (int i = 0; i < 20; ++i)
    {
        // Port 9 is the output meter in the port layout Lv2Instance uses; each round sends it −6
        // dB and then lets the UI run its idle step.
        descriptor->port_event (ui, 9, sizeof (float), 0, &level);
        idle->idle (ui);
        EXPECT_EQ (currentErrorHandler(), hostErrorHandler) << "after idle";
    }

    descriptor->cleanup (ui);
    EXPECT_EQ (currentErrorHandler(), hostErrorHandler) << "after cleanup";

    // The host's own requests are the host's: nothing of the window's reached its handler.
    XSync (display, False);
    EXPECT_EQ (hostErrors, 0);

    // The handler from before the test goes back only after the UI has been cleaned up.
    XSetErrorHandler (previous);
    XDestroyWindow (display, parent);
    XCloseDisplay (display);
}

namespace
{
    /** The window's X geometry and size hints, read from the server. */
    struct WindowSize
    {
        int width = 0, height = 0;
        long hintFlags = 0;
        int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    };

    WindowSize readWindowSize (Display* display, Window window)
    {
        WindowSize size;
        // Zero-initialised, so if the server returns no size hints the flags stay 0 and every
        // minimum and maximum reads 0.
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, window, &attributes);
        size.width = attributes.width;
        size.height = attributes.height;

        XSizeHints hints {};
        long supplied = 0;
        // The status XGetWMNormalHints returns is not checked; supplied is filled but not used.
        XGetWMNormalHints (display, window, &hints, &supplied);
        size.hintFlags = hints.flags;
        size.minWidth = hints.min_width;
        size.minHeight = hints.min_height;
        size.maxWidth = hints.max_width;
        size.maxHeight = hints.max_height;
        return size;
    }
}

TEST_F (Lv2Bundle, TheWindowTakesTheHostsScaleOrTheDesktopsAndTellsTheHostItsSize)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        GTEST_SKIP() << "no X display (scripts/test.sh runs the tests under Xvfb)";

    const Lv2UiModule module;
    ASSERT_NE (module.descriptor, nullptr) << dlerror();
    const auto* descriptor = module.descriptor;
    const auto* idle = module.idle;
    const auto* options = static_cast<const LV2_Options_Interface*> (descriptor->extension_data (LV2_OPTIONS__interface));
    ASSERT_NE (options, nullptr) << "the window follows a host's new scale";

    // Smaller than the window, as hosts make it before they know its size:
    // a larger one the window would fill.
    const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 100, 100, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False);

    struct Resized
    {
        int width = 0, height = 0;
    } resized;
    // The resize callback records the last size the UI asked for, for comparison with the window's
    // real size.
    LV2UI_Resize resize { &resized, [] (LV2UI_Feature_Handle h, int width, int height)
                          {
                              *static_cast<Resized*> (h) = { width, height };
                              return 0;
                          } };

    UridMap urids;
    const auto scaleKey = UridMap::map (&urids, LV2_UI__scaleFactor);
    const auto floatType = UridMap::map (&urids, LV2_ATOM__Float);
    const auto* savedGdkScale = std::getenv ("GDK_SCALE");
    // The value is copied because setenv and unsetenv below may invalidate the pointer getenv
    // returned.
    const std::string savedGdkValue = savedGdkScale != nullptr ? savedGdkScale : "";

    struct Case
    {
        const char* what;
        std::optional<float> hostScale;
        const char* gdkScale;
        int width, height;
    };
    // 535 by 400 at a scale of 1; a host scale of 1.5 gives 802.5 by 600, with the width truncated
    // to 802. A host's scale takes precedence over GDK_SCALE.
    const Case cases[] {
        { "no scale anywhere", std::nullopt, nullptr, 535, 400 },
        { "the host's 2", 2.0f, nullptr, 1070, 800 },
        { "the host's 1 over the desktop's 2", 1.0f, "2", 535, 400 },
        { "the desktop's 2 (GDK_SCALE)", std::nullopt, "2", 1070, 800 },
        { "the host's 1.5", 1.5f, nullptr, 802, 600 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The ternary picks setenv or unsetenv, so each case sees GDK_SCALE set to its value or
        // absent.
        c.gdkScale != nullptr ? setenv ("GDK_SCALE", c.gdkScale, 1) : unsetenv ("GDK_SCALE");

        // Used only when the host has a scale; otherwise the options feature is left out and the 0
        // is never read.
        float scale = c.hostScale.value_or (0.0f);
        const LV2_Options_Option scaleOption[] {
            { LV2_OPTIONS_INSTANCE, 0, scaleKey, sizeof (float), floatType, &scale },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        const LV2_Feature parentFeature { LV2_UI__parent, (void*) (uintptr_t) parent };
        const LV2_Feature resizeFeature { LV2_UI__resize, &resize };
        const LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, (void*) scaleOption };
        std::vector<const LV2_Feature*> features { &parentFeature, &resizeFeature, &mapFeature };
        if (c.hostScale.has_value())
            features.push_back (&optionsFeature);
        features.push_back (nullptr);

        LV2UI_Widget widget = nullptr;
        const auto write = [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {};
        auto* ui = descriptor->instantiate (descriptor, GLIMRA_LV2_URI, lv2Bundle.getFullPathName().toRawUTF8(), write,
                                            nullptr, &widget, features.data());
        ASSERT_NE (ui, nullptr);
        // One idle step and a sync, so the UI has sized its window and the server reports the new
        // geometry.
        idle->idle (ui);
        XSync (display, False);

        // The widget the UI returns is its own X window ID carried as a pointer.
        const auto window = (Window) (uintptr_t) widget;
        auto size = readWindowSize (display, window);
        EXPECT_EQ (size.width, c.width);
        EXPECT_EQ (size.height, c.height);
        EXPECT_EQ (resized.width, c.width);
        EXPECT_EQ (resized.height, c.height);

        // Hosts that embed through suil take the smallest size from the hints;
        // a largest size equal to it is what lv2lint warns of.
        EXPECT_TRUE (size.hintFlags & PMinSize);
        EXPECT_EQ (size.minWidth, c.width);
        EXPECT_EQ (size.minHeight, c.height);
        EXPECT_FALSE (size.hintFlags & PMaxSize);

        // A new scale from the host, through the options interface.
        float doubled = 2.0f;
        // Whatever scale a case starts from, a new scale of 2 must take the window, the size it
        // reports to the host and its minimum hint to 1070 by 800.
        const LV2_Options_Option update[] {
            { LV2_OPTIONS_INSTANCE, 0, scaleKey, sizeof (float), floatType, &doubled },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        EXPECT_EQ (options->set (ui, update), (uint32_t) LV2_OPTIONS_SUCCESS);
        idle->idle (ui);
        XSync (display, False);
        size = readWindowSize (display, window);
        EXPECT_EQ (size.width, 1070);
        EXPECT_EQ (size.height, 800);
        EXPECT_EQ (resized.width, 1070);
        EXPECT_EQ (size.minWidth, 1070);

        descriptor->cleanup (ui);
    }

    // GDK_SCALE is restored to its saved value, or removed if it was unset before the test.
    savedGdkScale != nullptr ? setenv ("GDK_SCALE", savedGdkValue.c_str(), 1) : unsetenv ("GDK_SCALE");
    XDestroyWindow (display, parent);
    XCloseDisplay (display);
}

namespace
{
    /** One pixel of a window as 0xRRGGBB, read from the server. */
    uint32_t pixelAt (Display* display, Window window, int x, int y)
    {
        // A 1 by 1 image at the given point, read in ZPixmap format with every plane.
        auto* image = XGetImage (display, window, x, y, 1, 1, AllPlanes, ZPixmap);

        if (image == nullptr)
            return 0xffffffff;

        // The mask keeps the low 24 bits, the three colour bytes, and drops anything above them.
        const auto pixel = (uint32_t) XGetPixel (image, 0, 0) & 0xffffffu;
        XDestroyImage (image);
        return pixel;
    }

    // True when each of the three bytes, blue, green and red, is within tolerance of the expected
    // one; the top byte is ignored.
    bool near (uint32_t pixel, uint32_t expected, int tolerance)
    {
        for (int shift : { 0, 8, 16 })
            if (std::abs ((int) ((pixel >> shift) & 0xff) - (int) ((expected >> shift) & 0xff)) > tolerance)
                return false;
        return true;
    }
}

TEST_F (Lv2Bundle, AHostWindowOfAnotherSizeScalesTheWholeLayout)
{
    // Hosts that ignore the size hints resize the window with their own
    // (suil's Qt embedding does), larger or smaller: the layout scales to
    // fit, text included, nothing cut off. Checked by the pixels of the right-most and top-most
    // controls where the scaled layout puts them.
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        GTEST_SKIP() << "no X display (scripts/test.sh runs the tests under Xvfb)";

    const Lv2UiModule module;
    ASSERT_NE (module.descriptor, nullptr) << dlerror();
    const auto* descriptor = module.descriptor;
    const auto* idle = module.idle;
    ASSERT_NE (idle, nullptr);

    constexpr uint32_t background = 0x0c0c0e, meterTrough = 0x26262b, buttonFace = 0x141417;

    struct Case
    {
        const char* what;
        int width, height; // the size the host gives its window and the plug-in's
        float fit;
    };
    // The fit is the host's width divided by the UI's own 535: 428 / 535 = 0.8, 1070 / 535 = 2,
    // and 802 / 535 ≈ 1.5; the heights follow from 400 in the same proportions.
    const Case cases[] {
        { "made smaller", 428, 320, 0.8f },
        { "made twice as large", 1070, 800, 2.0f },
        { "made 1.5 times as large", 802, 600, 1.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new parent at the UI's own 535 by 400 for each case, destroyed when the case ends.
        const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 535, 400, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);

        const LV2_Feature parentFeature { LV2_UI__parent, (void*) (uintptr_t) parent };
        const LV2_Feature* features[] { &parentFeature, nullptr };
        LV2UI_Widget widget = nullptr;
        const auto write = [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {};
        auto* ui = descriptor->instantiate (descriptor, GLIMRA_LV2_URI, lv2Bundle.getFullPathName().toRawUTF8(), write,
                                            nullptr, &widget, features);
        ASSERT_NE (ui, nullptr);
        const auto window = (Window) (uintptr_t) widget;
        // At once, before the window has run its message loop: suil's Qt
        // embedding resizes it as soon as Qt shows its own.
        XResizeWindow (display, parent, (unsigned) c.width, (unsigned) c.height);
        XResizeWindow (display, window, (unsigned) c.width, (unsigned) c.height);
        XSync (display, False);

        // Thirty rounds with a 10 ms sleep each, about 300 ms in total, for the UI to handle the
        // resize, lay out and paint.
        for (int i = 0; i < 30; ++i) // a few rounds of the window's message loop, to lay out and paint
        {
            idle->idle (ui);
            XSync (display, False);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        const auto size = readWindowSize (display, window);
        EXPECT_EQ (size.width, c.width);
        EXPECT_EQ (size.height, c.height);

        // Takes layout coordinates at the UI's own scale and multiplies them by the fit: (495,
        // 200) becomes (396, 160) at 0.8 and (990, 400) at 2.
        const auto at = [&] (int x, int y)
        { return pixelAt (display, window, (int) ((float) x * c.fit), (int) ((float) y * c.fit)); };
        // The tolerances allow small differences from smoothing and colour rounding while still
        // telling the background, the meter trough and the button face apart.
        EXPECT_PRED3 (near, at (4, 4), background, 8) << "a corner";
        EXPECT_PRED3 (near, at (483 + 12, 200), meterTrough, 6) << "the OUT meter, at the right";
        EXPECT_PRED3 (near, at (433 + 20, 30 + 8), buttonFace, 6) << "BYPASS, at the top right";

        descriptor->cleanup (ui);
        XDestroyWindow (display, parent);
        XSync (display, False);
    }

    XCloseDisplay (display);
}
