// The built bundles in a real DAW: headless Ardour (ardour7-lua) makes a
// session with one track per recall case, renders through the plug-in,
// saves, and a fresh Ardour process reopens the session and renders again;
// once with the VST3, once with the LV2. Each render is compared with the
// in-process processor at the values the case expects, and Ardour's own
// parameter values with those values.

#include "PluginProcessor.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>

using namespace testing_support;

namespace
{
    const juce::File script { GLIMRA_ARDOUR_SCRIPT };
    const juce::String ardourLua { GLIMRA_ARDOUR_LUA };
    const juce::String vst3Scanner { GLIMRA_ARDOUR_VST3_SCANNER };

    constexpr int freqIndex = 0, amountIndex = 1, mixIndex = 2, bypassIndex = 3, oversamplingIndex = 4;
    constexpr int numValues = 5;

    /** One recall case: a program chosen from Ardour's list ("" for none),
        then parameters set, by index, to normalised values; on a stereo track
        or a mono one; and an automation lane on Freq (sample, normalised
        value), or none.
    */
    struct Scenario
    {
        const char* name;
        const char* program;
        std::vector<std::pair<int, float>> edits;
        int channels = 2;
        std::vector<std::pair<int, float>> freqAutomation = {};
    };

    const Scenario scenarios[] {
        { "ProgramThenFreq", "Aggressive", { { freqIndex, 0.6f } } },
        // "Aggressive" has FREQ's default: only AMOUNT tells its edit apart.
        { "ProgramThenAmount", "Aggressive", { { amountIndex, 0.2f } } },
        { "EditsWithoutProgram", "", { { freqIndex, 0.7f }, { amountIndex, 0.25f }, { mixIndex, 0.6f } } },
        { "BypassOn", "", { { freqIndex, 0.5f }, { bypassIndex, 1.0f } } },
        { "ProgramOnly", "Sheen", {} },
        // The stereo-only LV2 is given the track's one channel and its first
        // output is taken back (the VST3 is left out: see checkRun).
        { "MonoTrack", "Presence", { { mixIndex, 0.8f } }, 1 },
        // FREQ swept from the bottom of its range to the top over the render.
        { "FreqAutomation", "", { { amountIndex, 0.8f }, { mixIndex, 0.8f } }, 2, { { 0, 0.0f }, { 24000, 1.0f } } },
        // Oversampling at 4x: 52 frames of latency, which Ardour compensates.
        { "Oversampled4x", "", { { freqIndex, 0.6f }, { mixIndex, 0.8f }, { oversamplingIndex, 2.0f / 3.0f } } },
    };

    void PrintTo (const Scenario& scenario, std::ostream* out)
    {
        *out << scenario.name;
    }

    /** How Ardour finds the plug-in and talks to its parameters. */
    struct Format
    {
        const char* name; // Ardour's plug-in type, as recall.lua reads it
        const char* bundle;
        const char* identifier; // what Ardour looks the plug-in up by
        bool isLv2; // found through LV2_PATH, no scan; its parameters are
                    // control ports, set and shown in plain units
    };

    const Format formats[] {
        { "VST3", GLIMRA_BUNDLE_PATH, "QEL GLIMRA", false },
        { "LV2", GLIMRA_LV2_BUNDLE_PATH, GLIMRA_LV2_URI, true },
    };

    void PrintTo (const Format& format, std::ostream* out)
    {
        *out << format.name;
    }

    juce::RangedAudioParameter& parameterOf (GlimraProcessor& processor, int index)
    {
        return *dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
    }

    bool scenarioSetsOnlyAutomatable (const Scenario& scenario)
    {
        return std::none_of (scenario.edits.begin(), scenario.edits.end(), [] (const auto& edit)
                             { return edit.first == oversamplingIndex; });
    }

    /** The index Ardour's Lua API takes for a parameter: the VST3's own; the
        LV2's control ports counted in order, outputs included (the meters
        before Enabled and after it come before Oversampling).
    */
    int hostIndex (const Format& format, int index)
    {
        return format.isLv2 && index == oversamplingIndex ? 6 : index;
    }

    /** The value Ardour is given for an edit: normalised, or in plain units. */
    float hostValue (const Format& format, const juce::RangedAudioParameter& parameter, float normalised)
    {
        return format.isLv2 ? parameter.convertFrom0to1 (normalised) : normalised;
    }

    /** The normalised values the case leaves, worked out in process: the
        plug-in reads a plain value back into its normalised range itself.
    */
    std::array<float, numValues> expectedValues (const Format& format, const Scenario& scenario)
    {
        GlimraProcessor processor;

        for (int i = 0; i < processor.getNumPrograms(); ++i)
            if (processor.getProgramName (i) == scenario.program)
                processor.setCurrentProgram (i);

        for (const auto& [index, value] : scenario.edits)
        {
            auto& parameter = parameterOf (processor, index);
            parameter.setValueNotifyingHost (format.isLv2 ? parameter.convertTo0to1 (hostValue (format, parameter, value)) : value);
        }

        std::array<float, numValues> values {};

        for (int i = 0; i < numValues; ++i)
            values[(size_t) i] = processor.getParameters()[i]->getValue();

        return values;
    }

    /** What one Ardour run reported for one track. */
    struct TrackReport
    {
        std::map<int, float> values;
        std::map<juce::String, std::vector<std::string>> bounces; // "input" / "output": a file per channel
    };

    struct RunReport
    {
        juce::String error;
        std::map<juce::String, TrackReport> tracks;
    };

    juce::String shellQuote (const juce::String& text)
    {
        return "'" + text.replace ("'", "'\\''") + "'";
    }

    /** Runs a command line with the private Ardour folders (LV2_PATH included,
        so no LV2 bundle but ours is seen); output goes to log.
    */
    int runWithPrivateHome (const juce::File& root, const juce::String& command, const juce::File& log)
    {
        const auto line = "cd " + shellQuote (root.getFullPathName())
                          + " && env HOME=" + shellQuote (root.getChildFile ("home").getFullPathName())
                          + " XDG_CONFIG_HOME=" + shellQuote (root.getChildFile ("config").getFullPathName())
                          + " XDG_CACHE_HOME=" + shellQuote (root.getChildFile ("cache").getFullPathName())
                          + " LV2_PATH=" + shellQuote (root.getChildFile ("lv2").getFullPathName())
                          + " " + command + " >> " + shellQuote (log.getFullPathName()) + " 2>&1";
        return std::system (line.toRawUTF8());
    }

    RunReport readReport (const juce::File& file)
    {
        RunReport run;
        std::ifstream in (file.getFullPathName().toStdString());
        std::string line;
        bool done = false;

        while (std::getline (in, line))
        {
            std::istringstream words (line);
            std::string track, kind;
            words >> track >> kind;

            if (track == "done")
                done = true;
            else if (track == "error")
                run.error = juce::String (line).fromFirstOccurrenceOf (" ", false, false);
            else if (kind == "param")
            {
                int index = 0;
                float value = 0.0f;
                words >> index >> value;
                run.tracks[track].values[index] = value;
            }
            else
            {
                int channel = 0;
                words >> channel;
                std::string path;
                std::getline (words >> std::ws, path);
                auto& files = run.tracks[track].bounces[kind];
                const auto index = (size_t) juce::jlimit (0, 1, channel);
                files.resize (std::max (files.size(), index + 1));
                files[index] = path;
            }
        }

        if (run.error.isEmpty() && ! done)
            run.error = "Ardour stopped before the end; see its log";

        return run;
    }

    /** The private world one test run gives Ardour. A VST3 is copied into a
        folder of its own and scanned into a cache of its own (Ardour keys its
        scan cache by the module's modification time), with a config folder
        naming that folder. An LV2 is copied into the only folder LV2_PATH
        names; Ardour reads LV2 bundles directly, without a scan.
    */
    class ArdourRun
    {
    public:
        explicit ArdourRun (Format formatToUse)
            : format (formatToUse),
              root (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("glimra-ardour-" + juce::String (format.name).toLowerCase() + "-" + juce::String::toHexString (juce::Random().nextInt64()), "", false))
        {
            root.createDirectory();
            log = root.getChildFile ("ardour.log");

            if (! juce::File (ardourLua).existsAsFile() || ! juce::File (vst3Scanner).existsAsFile())
            {
                error = "Ardour 7 (ardour7-lua and its VST3 scanner) is not installed: scripts/setup.sh installs it";
                return;
            }

            const juce::File bundle { format.bundle };
            const auto plugins = root.getChildFile ("vst3");
            const auto copy = (format.isLv2 ? root.getChildFile ("lv2") : plugins).getChildFile (bundle.getFileName());
            plugins.createDirectory();
            root.getChildFile ("lv2").createDirectory();
            root.getChildFile ("home").createDirectory();
            root.getChildFile ("cache").createDirectory();
            root.getChildFile ("config/ardour7").createDirectory();

            if (! bundle.copyDirectoryTo (copy))
            {
                error = "cannot copy " + bundle.getFullPathName();
                return;
            }

            writeScenarios();

            if (format.isLv2)
                return;

            // Ardour takes a cache entry only when it is strictly newer than
            // the module, to the second: date the copy a minute back.
            for (const auto& entry : juce::RangedDirectoryIterator (copy, true, "*", juce::File::findFiles))
                entry.getFile().setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1));

            root.getChildFile ("config/ardour7/config").replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <Config>\n"
                                                                         "    <Option name=\"plugin-path-vst3\" value=\""
                                                                         + plugins.getFullPathName() + "\"/>\n"
                                                                                                       "  </Config>\n</Ardour>\n");

            // Headless Ardour reads its plug-in list from the scan cache only.
            const auto scannerLibraries = juce::File (vst3Scanner).getParentDirectory().getFullPathName();

            if (runWithPrivateHome (root, "LD_LIBRARY_PATH=" + shellQuote (scannerLibraries) + " timeout 60 " + shellQuote (vst3Scanner) + " -q " + shellQuote (copy.getFullPathName()), log) != 0)
                error = "the VST3 scan failed; see " + log.getFullPathName();
        }

        /** Runs recall.lua in a fresh Ardour process. */
        RunReport run (const juce::String& mode)
        {
            if (error.isNotEmpty())
                return { error, {} };

            const auto report = root.getChildFile (mode + ".txt");
            const auto status = runWithPrivateHome (root, "timeout 300 " + shellQuote (ardourLua) + " " + shellQuote (script.getFullPathName()) + " " + mode + " " + shellQuote (root.getChildFile ("session").getFullPathName()) + " " + shellQuote (root.getChildFile ("scenarios.lua").getFullPathName()) + " " + shellQuote (report.getFullPathName()), log);
            auto result = readReport (report);

            if (result.error.isEmpty() && status != 0)
                result.error = "ardour7-lua exited with status " + juce::String (status);

            if (result.error.isNotEmpty())
                result.error << " (" << mode << "; log: " << log.getFullPathName() << ")";

            return result;
        }

        /** The table recall.lua reads: the format, the plug-in and the cases. */
        void writeScenarios() const
        {
            GlimraProcessor processor;
            std::ofstream table (root.getChildFile ("scenarios.lua").getFullPathName().toStdString());
            table << std::setprecision (9)
                  << "return {\n  format = \"" << format.name << "\", plugin = \"" << format.identifier << "\",\n  parameters = {";

            for (auto* parameter : processor.getParameters())
                table << " \"" << parameter->getName (64) << "\",";

            table << " },\n  bypass = " << bypassIndex << ",\n  scenarios = {\n";

            for (const auto& s : scenarios)
            {
                table << "    { name = \"" << s.name << "\", program = \"" << s.program << "\", channels = " << s.channels << ", edits = {";

                for (const auto& [index, value] : s.edits)
                    if (format.isLv2 || index != oversamplingIndex)
                        table << " { " << hostIndex (format, index) << ", " << hostValue (format, parameterOf (processor, index), value) << " },";

                table << " }";

                if (! s.freqAutomation.empty())
                {
                    table << ", automation = {";

                    for (const auto& [sample, value] : s.freqAutomation)
                        table << " { " << sample << ", " << hostValue (format, parameterOf (processor, freqIndex), value) << " },";

                    table << " }";
                }

                table << " },\n";
            }

            table << "  }\n}\n";
        }

        /** Removes the folder unless a test failed, so a failure can be read. */
        void finish (bool keep)
        {
            if (keep)
                std::cout << "Ardour's session, log and renders: " << root.getFullPathName() << std::endl;
            else
                root.deleteRecursively();
        }

    private:
        Format format;
        juce::File root, log;
        juce::String error;
    };

    /** Reads one bounce (one mono file per channel) into channels. */
    bool readBounce (const std::vector<std::string>& paths, std::vector<std::vector<float>>& channels)
    {
        channels.clear();

        for (const auto& path : paths)
        {
            WavData wav;

            if (! readFloatWav (path, wav) || wav.channels.size() != 1 || wav.sampleRate != 48000)
                return false;

            channels.push_back (wav.channels[0]);
        }

        return ! channels.empty() && ! channels[0].empty() && channels.front().size() == channels.back().size();
    }

    /** Runs Ardour's bounced input through the processor at the given values,
        its latency taken off as Ardour's bounce takes it off (the input
        followed by silence, the first frames of the output dropped).
    */
    std::vector<std::vector<float>> renderInProcess (std::vector<std::vector<float>> audio, const std::array<float, numValues>& values)
    {
        const auto channels = (int) audio.size();
        GlimraProcessor processor;
        processor.setPlayConfigDetails (channels, channels, 48000.0, 1024);

        for (int i = 0; i < numValues; ++i)
            processor.getParameters()[i]->setValueNotifyingHost (values[(size_t) i]);

        processor.prepareToPlay (48000.0, 1024);
        const auto latency = (size_t) processor.getLatencySamples();
        const auto wanted = audio[0].size();

        for (auto& channel : audio)
            channel.resize (wanted + latency, 0.0f);

        const auto length = (int) audio[0].size();

        for (int start = 0; start < length; start += 1024)
        {
            float* pointers[] { audio[0].data() + start, audio.back().data() + start };
            juce::AudioBuffer<float> buffer (pointers, channels, juce::jmin (1024, length - start));
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
        }

        for (auto& channel : audio)
            channel.erase (channel.begin(), channel.begin() + (long) latency);

        return audio;
    }

    /** The lag, within 64 frames either way, at which b lines up best with a. */
    int bestLag (const std::vector<float>& a, const std::vector<float>& b)
    {
        int best = 0;
        double bestSum = -1.0e300;

        for (int lag = -64; lag <= 64; ++lag)
        {
            double sum = 0.0;

            for (size_t i = 4800; i + 64 < a.size(); ++i)
                sum += (double) a[i] * (double) b[(size_t) ((long) i + lag)];

            if (sum > bestSum)
            {
                bestSum = sum;
                best = lag;
            }
        }

        return best;
    }

    /** Largest difference after the first 100 ms, where the instance in Ardour
        has already run and the fresh one here is still settling.
    */
    float largestDifference (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
    {
        float largest = 0.0f;

        for (size_t ch = 0; ch < a.size(); ++ch)
            for (size_t i = 4800; i < a[ch].size(); ++i)
                largest = std::max (largest, std::abs (a[ch][i] - b[ch][i]));

        return largest;
    }

    float largestLevel (const std::vector<std::vector<float>>& a)
    {
        float largest = 0.0f;

        for (const auto& channel : a)
            for (auto x : channel)
                largest = std::max (largest, std::abs (x));

        return largest;
    }
}

//==============================================================================
using RecallCase = std::tuple<Format, Scenario>;

class ArdourRecall : public testing::TestWithParam<RecallCase>
{
protected:
    /** Ardour's two runs for one format, made when its first case needs them. */
    struct World
    {
        std::unique_ptr<ArdourRun> run;
        RunReport created, reloaded;
        bool anyFailed = false;
    };

    static World& worldFor (const Format& format)
    {
        auto& world = worlds[format.name];

        if (world.run == nullptr)
        {
            world.run = std::make_unique<ArdourRun> (format);
            world.created = world.run->run ("create");
            world.reloaded = world.created.error.isEmpty() ? world.run->run ("reload") : RunReport { "not reloaded: the first run failed", {} };
        }

        return world;
    }

    static void TearDownTestSuite()
    {
        for (auto& [name, world] : worlds)
            world.run->finish (world.anyFailed);

        worlds.clear();
    }

    void TearDown() override
    {
        auto& world = worldFor (std::get<0> (GetParam()));
        world.anyFailed = world.anyFailed || HasFailure();
    }

    /** Checks Ardour's values and its render of one run for this case. */
    static void checkRun (const World& world, const RunReport& run)
    {
        const auto& [format, scenario] = GetParam();

        // Ardour 7.3 asks a VST3 on a mono track for stereo in, mono out; JUCE's
        // VST3 client refuses and moves to its nearest layout, mono in and out,
        // as the VST3 rules allow; Ardour never asks which layout it got and
        // keeps passing two channels, and the client then outputs silence.
        // Ardour's current sources ask for the bus's full layout instead. Only a
        // stereo-only VST3 would avoid it here, which changes the VST3's
        // layouts: a product decision, so the case is reported, not hidden.
        if (! format.isLv2 && scenario.channels == 1)
            GTEST_SKIP() << "known fault: the VST3 is silent on a mono track in Ardour 7.3 (see the comment above)";

        // Ardour 7.3 lists a VST3's automatable parameters only: Oversampling,
        // which is not, is set in the plug-in's own window there, out of reach
        // of its scripting API (and loading a user .vstpreset through it hangs
        // Ardour in its own lock, whatever the plug-in). The LV2 case takes the
        // same path through Ardour's latency compensation.
        if (! format.isLv2 && ! scenarioSetsOnlyAutomatable (scenario))
            GTEST_SKIP() << "Ardour 7.3 offers its scripts no VST3 parameter that hosts do not automate";

        ASSERT_TRUE (run.error.isEmpty()) << run.error;
        ASSERT_EQ (run.tracks.count (scenario.name), 1u);
        const auto& track = run.tracks.at (scenario.name);
        const auto expected = expectedValues (format, scenario);
        const char* names[] { "Freq", "Amount", "Mix", "Bypass" };
        GlimraProcessor processor;

        // Ardour holds the values, the LV2's as its ports', after reopening too
        // (an automated Freq reads where the lane left it).
        for (int i = 0; i < 4; ++i)
        {
            ASSERT_EQ (track.values.count (i), 1u) << names[i];

            if (i != freqIndex || scenario.freqAutomation.empty())
                EXPECT_NEAR (track.values.at (i), hostValue (format, parameterOf (processor, i), expected[(size_t) i]),
                             format.isLv2 ? 1.0e-2f : 1.0e-5f)
                    << names[i] << " as Ardour holds it";
        }

        // The track plays the generator's noise recorded in the first run.
        std::vector<std::vector<float>> input, output;
        ASSERT_EQ (world.created.tracks.count (scenario.name), 1u);
        ASSERT_TRUE (readBounce (world.created.tracks.at (scenario.name).bounces.at ("input"), input)) << "the input render";
        ASSERT_TRUE (readBounce (track.bounces.at ("output"), output)) << "the output render";
        ASSERT_EQ (input.size(), (size_t) scenario.channels);
        ASSERT_EQ (output.size(), (size_t) scenario.channels);
        ASSERT_EQ (input[0].size(), output[0].size());
        ASSERT_GT (largestLevel (input), 0.1f) << "the generator made no signal";

        if (! scenario.freqAutomation.empty())
        {
            checkAutomatedRender (world, input, output, expected);
            return;
        }

        const auto reference = renderInProcess (input, expected);
        EXPECT_LT (largestDifference (output, reference), 1.0e-5f) << "Ardour's render differs from the processor's at the expected values";

        // An oversampled track lines up with the same track played Off, once
        // Ardour has compensated the latency the plug-in reported.
        if (expected[oversamplingIndex] > 0.0f)
        {
            auto off = expected;
            off[oversamplingIndex] = 0.0f;
            EXPECT_EQ (bestLag (renderInProcess (input, off)[0], output[0]), 0) << "the oversampled track is not aligned with Off";
        }

        if (expected[bypassIndex] < 0.5f)
            EXPECT_GT (largestDifference (output, input), 1.0e-3f) << "the plug-in changed nothing";
    }

    /** The lane sweeps FREQ from the bottom of its range to the top: the
        render's first quarter is nearer the processor's at the bottom, its
        last nearer the processor's at the top; the reopened session plays
        the lane as the first did.
    */
    static void checkAutomatedRender (const World& world, const std::vector<std::vector<float>>& input,
                                      const std::vector<std::vector<float>>& output, std::array<float, numValues> values)
    {
        values[freqIndex] = 0.0f;
        const auto atBottom = renderInProcess (input, values);
        values[freqIndex] = 1.0f;
        const auto atTop = renderInProcess (input, values);

        const auto distance = [&] (const std::vector<std::vector<float>>& reference, size_t from, size_t to)
        {
            double energy = 0.0;

            for (size_t ch = 0; ch < output.size(); ++ch)
                for (auto i = from; i < to; ++i)
                    energy += std::pow ((double) output[ch][i] - (double) reference[ch][i], 2.0);

            return energy;
        };

        const auto quarter = input[0].size() / 4;
        EXPECT_LT (distance (atBottom, 0, quarter), distance (atTop, 0, quarter)) << "FREQ did not start at the lane's bottom";
        EXPECT_LT (distance (atTop, 3 * quarter, 4 * quarter), distance (atBottom, 3 * quarter, 4 * quarter)) << "FREQ did not follow the lane up";

        std::vector<std::vector<float>> first;
        const auto& [format, scenario] = GetParam();
        ASSERT_TRUE (readBounce (world.created.tracks.at (scenario.name).bounces.at ("output"), first));
        EXPECT_LT (largestDifference (output, first), 1.0e-6f) << "the reopened session plays the lane differently";
    }

    static inline std::map<std::string, World> worlds;
};

TEST_P (ArdourRecall, SetUpRendersAsTheProcessorDoes)
{
    const auto& world = worldFor (std::get<0> (GetParam()));
    checkRun (world, world.created);
}

TEST_P (ArdourRecall, ReopenedInAFreshArdourKeepsTheValuesAndTheSound)
{
    const auto& world = worldFor (std::get<0> (GetParam()));
    checkRun (world, world.reloaded);
}

INSTANTIATE_TEST_SUITE_P (Formats, ArdourRecall,
                          testing::Combine (testing::ValuesIn (formats), testing::ValuesIn (scenarios)),
                          [] (const testing::TestParamInfo<RecallCase>& info)
                          {
                              return std::string (std::get<0> (info.param).name) + "_" + std::get<1> (info.param).name;
                          });
