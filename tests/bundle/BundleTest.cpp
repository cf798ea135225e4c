// The built VST3 module, loaded through JUCE's VST3 hosting as a DAW loads it.

#include "PluginHost.h"
#include "support/ReferenceModel.h"
#include "support/Torture.h"
#include "support/Vst3Driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>
#include <tuple>

namespace
{
    const juce::File bundle { GLIMRA_BUNDLE_PATH };

    std::unique_ptr<juce::AudioPluginInstance> load (int channels = 2, int blockSize = 256)
    {
        juce::String error;
        auto instance = hostkit::loadPlugin (bundle, 48000.0, blockSize, channels, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    juce::AudioProcessorParameter& param (juce::AudioProcessor& plugin, const char* name)
    {
        auto* p = hostkit::findParameter (plugin, name);
        EXPECT_NE (p, nullptr) << name;
        return *p;
    }

    void setPlainText (juce::AudioProcessor& plugin, const char* name, const juce::String& text)
    {
        auto& p = param (plugin, name);
        p.setValueNotifyingHost (p.getValueForText (text));
    }

    /** One silent block lets parameter changes reach the plug-in's processor. */
    void settle (juce::AudioProcessor& plugin)
    {
        juce::AudioBuffer<float> buffer (plugin.getTotalNumOutputChannels(), 32);
        buffer.clear();
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
    }

    std::vector<juce::String> shownValues (juce::AudioProcessor& plugin)
    {
        std::vector<juce::String> texts;

        for (const auto* name : { "Freq", "Amount", "Mix", "Bypass" })
            texts.push_back (param (plugin, name).getCurrentValueAsText());

        return texts;
    }

    juce::MemoryBlock save (juce::AudioProcessor& plugin)
    {
        juce::MemoryBlock block;
        plugin.getStateInformation (block);
        return block;
    }
}

TEST (Bundle, FactoryDescribesTheEffect)
{
    const auto descriptions = hostkit::describeBundle (bundle);
    ASSERT_EQ (descriptions.size(), 1);

    const auto& d = *descriptions.getFirst();
    EXPECT_EQ (d.name, "QEL GLIMRA");
    EXPECT_EQ (d.manufacturerName, "QEL Audio");
    EXPECT_EQ (d.version, "0.2.0");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);

    EXPECT_TRUE (bundle.getChildFile ("Contents/Resources/moduleinfo.json").existsAsFile());
}

TEST (Bundle, ListsTheParametersInOrderWithDefaultsAndTexts)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "QEL GLIMRA");

    const auto& params = plugin->getParameters();
    ASSERT_GE (params.size(), 5);

    struct Row
    {
        const char* name;
        float normalised;
        const char* text;
    };
    const Row rows[] {
        { "Freq", 0.37796447f, "3.00 kHz" },
        { "Amount", 0.4f, "40%" },
        { "Mix", 0.35f, "35%" },
        { "Bypass", 0.0f, "Off" },
    };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (params[i]->getName (100), rows[i].name);
        EXPECT_NEAR (params[i]->getValue(), rows[i].normalised, 1.0e-6f) << rows[i].name;
        EXPECT_NEAR (params[i]->getDefaultValue(), rows[i].normalised, 1.0e-6f) << rows[i].name;
        EXPECT_EQ (params[i]->getCurrentValueAsText(), rows[i].text);
        EXPECT_TRUE (params[i]->isAutomatable());
    }

    // Ours is the host's bypass; Oversampling, which hosts do not automate,
    // and JUCE's program change follow, and nothing else.
    EXPECT_EQ (plugin->getBypassParameter(), params[3]);
    ASSERT_EQ (params.size(), 6);
    EXPECT_EQ (params[4]->getName (100), "Oversampling");
    EXPECT_FALSE (params[4]->isAutomatable());
    EXPECT_EQ (params[4]->getCurrentValueAsText(), "Off");
    EXPECT_EQ (params[4]->getNumSteps(), 4);
    EXPECT_EQ (params[5]->getName (100), "Program");

    // The host's text fields read the plug-in's own texts back.
    setPlainText (*plugin, "Freq", "4.5 kHz");
    EXPECT_EQ (param (*plugin, "Freq").getCurrentValueAsText(), "4.50 kHz");
}

TEST (Bundle, AcceptsMonoAndStereoButNotMixedLayouts)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getPluginDescription().numInputChannels, 2);
    EXPECT_EQ (plugin->getPluginDescription().numOutputChannels, 2);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    using Set = juce::AudioChannelSet;

    const auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    // The host proposes each arrangement to the plug-in, which accepts or refuses it.
    plugin->releaseResources();
    EXPECT_TRUE (plugin->setBusesLayout (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (plugin->setBusesLayout (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (plugin->setBusesLayout (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (plugin->setBusesLayout (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (plugin->setBusesLayout (layout (Set::quadraphonic(), Set::quadraphonic())));
}

TEST (Bundle, AudioThroughTheModuleMatchesThePlainModel)
{
    for (const auto channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        auto plugin = load (channels, 256);
        ASSERT_NE (plugin, nullptr);

        reference::Model model;
        model.prepare (48000.0);

        // The plain value the plug-in reads is the range's value for the
        // normalised value the host sent.
        const juce::NormalisableRange<float> freqRange (1500.0f, 12000.0f, 1.0f, 0.5f), percentRange (0.0f, 100.0f, 0.1f, 1.0f);
        std::mt19937 random (5);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

        for (int block = 0; block < 12; ++block)
        {
            const float normalised[] { block < 6 ? 0.0f : 0.7f, block < 6 ? 1.0f : 0.25f, block < 6 ? 1.0f : 0.6f };
            const char* names[] { "Freq", "Amount", "Mix" };

            for (int i = 0; i < 3; ++i)
                param (*plugin, names[i]).setValueNotifyingHost (normalised[i]);

            reference::Settings settings;
            settings.freq = freqRange.convertFrom0to1 (param (*plugin, "Freq").getValue());
            settings.amount = percentRange.convertFrom0to1 (param (*plugin, "Amount").getValue());
            settings.mix = percentRange.convertFrom0to1 (param (*plugin, "Mix").getValue());

            std::vector<std::vector<float>> expected ((size_t) channels, std::vector<float> (256));
            juce::AudioBuffer<float> buffer (channels, 256);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, expected[(size_t) ch][(size_t) i] = noise (random));

            juce::MidiBuffer midi;
            plugin->processBlock (buffer, midi);
            model.process (expected, settings);

            // The module runs the fastest kernel the CPU has; every kernel
            // agrees with the model to within float rounding.
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_NEAR (buffer.getSample (ch, i), expected[(size_t) ch][(size_t) i], 2.5e-7f)
                        << "block " << block << ", channel " << ch << ", sample " << i;
        }
    }
}

TEST (Bundle, HostSeesTheProgramsAndSelectingOneMovesTheParameters)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getNumPrograms(), 5);

    const char* names[] { "Air", "Presence", "Sheen", "Aggressive", "Subtle" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (plugin->getProgramName (i), names[i]);

    plugin->setCurrentProgram (3);
    settle (*plugin);

    EXPECT_EQ (shownValues (*plugin), (std::vector<juce::String> { "3.00 kHz", "70%", "45%", "Off" }));
}

TEST (Bundle, StateSavedByOneInstanceRestoresInAnother)
{
    auto first = load();
    ASSERT_NE (first, nullptr);
    setPlainText (*first, "Freq", "5432");
    setPlainText (*first, "Amount", "12");
    setPlainText (*first, "Mix", "77");
    param (*first, "Bypass").setValueNotifyingHost (1.0f);
    settle (*first);

    const auto state = save (*first);
    const auto values = shownValues (*first);
    EXPECT_EQ (values, (std::vector<juce::String> { "5.43 kHz", "12%", "77%", "On" }));

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    settle (*second);
    EXPECT_EQ (shownValues (*second), values);
}

//==============================================================================
namespace
{
    /** The host calls a DAW makes while it reopens a project. */
    enum class Call
    {
        resendProgram,
        setSavedValues,
        restoreState,
        echoProgramValues
    };

    struct Order
    {
        const char* name;
        std::vector<Call> calls;
    };

    /** Runs a job on a thread of the test's own: to the plug-in that is
        never its message thread, as for a host that hands it no run loop.
    */
    template <typename Job>
    void onHostThread (Job&& job)
    {
        std::thread thread (std::forward<Job> (job));
        thread.join();
    }

    struct Session
    {
        juce::MemoryBlock state;
        std::map<juce::String, double> hostValues; // what the DAW saved beside the state
    };

    const char* const recalled[] { "Freq", "Amount", "Mix" };

    std::map<juce::String, float> valuesInState (const juce::MemoryBlock& block)
    {
        const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
        std::map<juce::String, float> values;

        for (const auto& child : tree)
            values[child["id"].toString()] = (float) child["value"];

        return values;
    }
}

TEST (BundleRecall, RestoredValuesWinInEveryOrderAHostReopensWith)
{
    // "Aggressive" chosen, then one knob turned, in a host like Ardour.
    const std::pair<const char*, double> edits[] { { "Freq", 0.6 }, { "Amount", 0.2 } };

    const Order orders[] {
        // Ardour: the program first, its own values, then the state; no block between.
        { "program, values, state", { Call::resendProgram, Call::setSavedValues, Call::restoreState } },
        { "program, state", { Call::resendProgram, Call::restoreState } },
        { "state, program", { Call::restoreState, Call::resendProgram } },
        { "values, state, program", { Call::setSavedValues, Call::restoreState, Call::resendProgram } },
        // A host that hears of the program's values at once and sends them
        // back after the state (Ardour with a run loop).
        { "program, state, program's values back", { Call::resendProgram, Call::restoreState, Call::echoProgramValues } },
    };

    for (const auto& [editedName, editedValue] : edits)
    {
        Session session;
        std::map<juce::String, float> savedValues;

        onHostThread ([&]
                      {
            Vst3Driver host (bundle);
            ASSERT_TRUE (host.isValid()) << host.getError();
            host.setOnController (host.findParameter ("Program"), 3.0 / 4.0, true);
            host.process();
            host.setOnController (host.findParameter (editedName), editedValue, true);
            host.process();
            session.state = host.save();

            for (const auto* name : { "Freq", "Amount", "Mix", "Bypass", "Program" })
                session.hostValues[name] = host.hostValue (host.findParameter (name)); });

        savedValues = valuesInState (session.state);
        ASSERT_NEAR (session.hostValues[editedName], editedValue, 1.0e-6) << "the host saw the edit";
        ASSERT_NEAR (session.hostValues["Mix"], 0.45, 1.0e-6) << "and the program";

        for (const auto& order : orders)
        {
            onHostThread ([&]
                          {
                SCOPED_TRACE (juce::String (editedName) + " edited; " + order.name);   // traces are per thread
                Vst3Driver host (bundle);
                ASSERT_TRUE (host.isValid()) << host.getError();

                for (const auto call : order.calls)
                {
                    switch (call)
                    {
                        case Call::resendProgram:
                            host.setOnController (host.findParameter ("Program"), session.hostValues["Program"], false);
                            break;

                        case Call::setSavedValues:
                            for (const auto* name : recalled)
                                host.setOnController (host.findParameter (name), session.hostValues[name], true);
                            break;

                        case Call::restoreState:
                            host.restore (session.state);
                            break;

                        case Call::echoProgramValues:
                            for (const auto& [name, value] : { std::pair { "Freq", 0.37796447 }, { "Amount", 0.7 }, { "Mix", 0.45 } })
                                host.sendToProcessor (host.findParameter (name), value);
                            break;
                    }
                }

                // The first block, then the host writes what it holds back.
                host.process();
                host.writeBackHostValues();

                for (const auto* name : recalled)
                    EXPECT_NEAR (host.hostValue (host.findParameter (name)), session.hostValues[name], 1.0e-6) << name << " as the host holds it";

                EXPECT_EQ (valuesInState (host.save()), savedValues) << "the plug-in's values"; });
        }
    }
}

TEST (Bundle, TheHostsBypassIsOursAndFadesTheAddedBandOut)
{
    // A host switches the parameter the module flags as its bypass. The added
    // band fades out over 20 ms (no jump by the whole band), then the input
    // passes untouched; switched back, the band fades in again.
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 240);

    auto* hostBypass = plugin->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    EXPECT_EQ (hostBypass, hostkit::findParameter (*plugin, "Bypass")) << "one bypass, ours";
    param (*plugin, "Mix").setValueNotifyingHost (1.0f);

    const auto run = [&] (const std::vector<float>& in)
    {
        juce::AudioBuffer<float> buffer (2, (int) in.size());

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, in.data(), (int) in.size());

        juce::MidiBuffer midi;
        plugin->processBlock (buffer, midi);
        return std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + in.size());
    };

    // A bright tone, so the added band is large.
    std::vector<float> tone (240);
    int frame = 0;
    const auto nextBlock = [&]
    {
        for (auto& s : tone)
            s = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 7000.0 * frame++ / 48000.0);
        return tone;
    };

    const auto addedBy = [&] (int numBlocks)
    {
        std::vector<float> added;

        for (int i = 0; i < numBlocks; ++i)
        {
            const auto in = nextBlock();
            const auto out = run (in);

            for (size_t k = 0; k < in.size(); ++k)
                added.push_back (out[k] - in[k]);
        }

        return added;
    };

    const auto peak = [] (const std::vector<float>& v, size_t from, size_t to)
    {
        float p = 0.0f;

        for (auto k = from; k < to; ++k)
            p = std::max (p, std::abs (v[k]));

        return p;
    };

    const auto before = addedBy (20);
    const auto band = peak (before, before.size() - 240, before.size());
    ASSERT_GT (band, 0.05f) << "the band is there when bypass comes";

    hostBypass->setValueNotifyingHost (1.0f);
    const auto added = addedBy (8); // 40 ms: the fade and after

    EXPECT_GT (peak (added, 0, 48), 0.8f * band) << "not cut at once";
    EXPECT_GT (peak (added, 480, 528), 0.3f * band) << "half way through the fade";
    EXPECT_LT (peak (added, 480, 528), 0.7f * band) << "half way through the fade";

    for (size_t k = 960; k < added.size(); ++k)
        ASSERT_EQ (added[k], 0.0f) << "untouched after 20 ms, frame " << k;

    hostBypass->setValueNotifyingHost (0.0f);
    const auto back = addedBy (8);
    EXPECT_LT (peak (back, 0, 48), 0.2f * band) << "fades in, no jump";
    EXPECT_GT (peak (back, 960, 1200), 0.8f * band);
}

TEST (Bundle, ABounceAtOneBlockSizeIsPlaybackAtAnother)
{
    // A host automates the parameters at the same frames while splitting the
    // stream differently (odd and prime block sizes, cut at every change):
    // the module's output is the same, sample for sample, as through one
    // long block between changes.
    const auto changeEvery = 997, numFrames = 8000;
    std::mt19937 random (4);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> input ((size_t) numFrames);

    for (auto& x : input)
        x = noise (random);

    const auto render = [&] (int blockSize)
    {
        auto plugin = load (2, blockSize);
        std::vector<float> output ((size_t) numFrames);

        if (plugin == nullptr)
            return output;

        for (int start = 0; start < numFrames;)
        {
            const auto change = start / changeEvery;

            // FREQ, AMOUNT and MIX jump, and bypass comes and goes.
            if (start % changeEvery == 0)
                for (const auto& [name, value] : { std::pair { "Freq", (float) ((change * 7) % 10) / 9.0f },
                                                   { "Amount", (float) ((change * 3) % 5) / 4.0f },
                                                   { "Mix", change % 2 == 0 ? 0.9f : 0.2f },
                                                   { "Bypass", change % 4 == 3 ? 1.0f : 0.0f } })
                    param (*plugin, name).setValueNotifyingHost (value);

            const auto n = std::min ({ blockSize, (change + 1) * changeEvery - start, numFrames - start });
            juce::AudioBuffer<float> block (2, n);

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input.data() + start, n);

            juce::MidiBuffer midi;
            plugin->processBlock (block, midi);
            std::copy_n (block.getReadPointer (1), n, output.begin() + start);
            start += n;
        }

        return output;
    };

    const auto whole = render (changeEvery);

    for (const auto blockSize : { 7, 31, 127, 509 })
        EXPECT_EQ (render (blockSize), whole) << "blocks of " << blockSize;
}

TEST (Bundle, EachOversamplingChoiceTellsTheHostItsLatencyAndAtMixZeroDelaysTheInputByIt)
{
    auto plugin = load (2, 256);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getLatencySamples(), 0);

    std::mt19937 random (6);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> input (4096);

    for (auto& x : input)
        x = noise (random);

    const std::pair<const char*, int> choices[] { { "2x", 46 }, { "4x", 52 }, { "8x", 54 }, { "Off", 0 } };

    for (const auto& [text, latency] : choices)
    {
        // The host hears of the new latency at once, and plays it once it
        // restarts the plug-in, as hosts do on a latency change.
        setPlainText (*plugin, "Oversampling", text);
        EXPECT_EQ (plugin->getLatencySamples(), latency) << text;
        param (*plugin, "Mix").setValueNotifyingHost (0.0f);
        plugin->releaseResources();
        plugin->prepareToPlay (48000.0, 256);
        EXPECT_EQ (plugin->getLatencySamples(), latency) << text;

        std::vector<float> output;

        for (size_t start = 0; start < input.size(); start += 256)
        {
            juce::AudioBuffer<float> block (2, 256);

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input.data() + start, 256);

            juce::MidiBuffer midi;
            plugin->processBlock (block, midi);
            output.insert (output.end(), block.getReadPointer (1), block.getReadPointer (1) + 256);
        }

        for (size_t i = (size_t) latency; i < input.size(); ++i)
            ASSERT_EQ (output[i], input[i - (size_t) latency]) << text << ", frame " << i;
    }
}

TEST (BundleRecall, StatesSavedBeforeBypassWasTheHostsLoadWithTheBypassTheyHeld)
{
    // Blocks this plug-in wrote when JUCE still added a host bypass of its
    // own beside ours: ours is now the host's, and holds what was saved.
    onHostThread ([]
                  {
        for (const auto& [file, bypassed] : { std::pair { "fresh.state", false }, { "program-4-aggressive.state", false },
                                              { "aggressive-edited-bypassed.state", true } })
        {
            juce::MemoryBlock block;
            ASSERT_TRUE (juce::File (GLIMRA_STATE_BLOCKS_DIR).getChildFile (file).loadFileAsData (block));

            Vst3Driver host (bundle);
            ASSERT_TRUE (host.isValid()) << host.getError();
            host.restore (block);
            host.process();

            EXPECT_EQ (host.hostValue (host.findParameter ("Bypass")), bypassed ? 1.0 : 0.0) << file;
        } });
}

TEST (BundleRecall, AProgramAutomatedByTheHostIsApplied)
{
    // Hosts automate the program as any parameter: on the controller, and to
    // the processor in the next block.
    onHostThread ([]
                  {
        Vst3Driver host (bundle);
        ASSERT_TRUE (host.isValid()) << host.getError();
        const auto program = host.findParameter ("Program");
        const auto valuesOf = [] (float freq, float amount, float mix)
        {
            return std::map<juce::String, float> { { "amount", amount }, { "bypass", 0.0f }, { "freq", freq }, { "mix", mix }, { "oversampling", 0.0f } };
        };

        // Program 1 is already current on a fresh instance, so JUCE's wrapper
        // does not pass the host's choice of it on (see docs/hosts.md).
        host.setOnController (program, 0.0, true);
        host.process();
        EXPECT_EQ (valuesInState (host.save()), valuesOf (3000.0f, 40.0f, 35.0f)) << "program 1 on a fresh instance";

        for (const auto& [index, freq, amount, mix] : { std::tuple { 1, 4000.0f, 45.0f, 35.0f }, { 0, 8000.0f, 35.0f, 30.0f } })
        {
            host.setOnController (program, index / 4.0, true);
            host.process();
            EXPECT_EQ (valuesInState (host.save()), valuesOf (freq, amount, mix)) << "program " << index + 1;
            EXPECT_NEAR (host.hostValue (host.findParameter ("Freq")), freq == 4000.0f ? 0.4879500 : 0.7867958, 1.0e-6) << "the host hears the values";
        } });
}

TEST (Bundle, SurvivesWhateverTheHostDoes)
{
    auto plugin = load (2, 512);
    ASSERT_NE (plugin, nullptr);

    torture::Options options;
    options.rounds = torture::roundsFromEnvironment();
    torture::run (*plugin, options);
}

TEST (Bundle, TheEditorTakesTheHostsScaleOrTheDesktopsWhenTheHostNamesNone)
{
    // The module's editor in JUCE's VST3 hosting, as a host opens it: the
    // wrapper passes the editor 1 until the host sets a content scale.
    auto instance = load();
    const auto* saved = std::getenv ("GDK_SCALE");
    const std::string savedValue = saved != nullptr ? saved : "";

    for (const auto& [gdkScale, width, height] : { std::tuple { "1", 535, 400 }, std::tuple { "2", 1070, 800 } })
    {
        setenv ("GDK_SCALE", gdkScale, 1);
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), width) << "GDK_SCALE=" << gdkScale;
        EXPECT_EQ (editor->getHeight(), height) << "GDK_SCALE=" << gdkScale;
    }

    saved != nullptr ? setenv ("GDK_SCALE", savedValue.c_str(), 1) : unsetenv ("GDK_SCALE");
}
