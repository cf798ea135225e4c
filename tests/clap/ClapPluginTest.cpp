// The built CLAP, loaded through its entry by a host of our own, held to
// the rules a CLAP host relies on: its descriptor and factory, its
// parameters and their texts, the same sound as the VST3 to the bit
// (in place and out, with events inside blocks), its state, latency, ports,
// window and real-time behaviour.

#include "clap/ClapTestHost.h"
#include "clap/StableExtensions.h" // the plug-in's own declarations of the extensions our headers lack
#include "model/FactoryPresets.h"
#include "support/ProcessorFixture.h"
#include "support/RealtimeGuard.h"
#include "support/Signals.h"

#include <clap/ext/audio-ports.h>

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unistd.h>

using namespace testing_support;
using claptest::Host;
using claptest::InputEvents;
using claptest::Instance;

namespace
{
    // Ids count up from 0 in declaration order, so freq is 0 and oversampling is 4. The parameter
    // test checks that the info at index i has id i, and `ids[id]` below indexes a name array in
    // this same order.
    enum Id : clap_id
    {
        freq,
        amount,
        mix,
        bypass,
        oversampling
    };

    // Plain values for all five parameters. A default-constructed Setting holds the defaults the
    // parameter test expects (3000, 40, 35, 0, 0), so `{}` means an untouched plug-in in the
    // comparisons.
    struct Setting
    {
        double freq = 3000.0, amount = 40.0, mix = 35.0, bypass = 0.0, oversampling = 0.0;
    };

    // Sends every value as an event at frame 0 through flush, without audio. Each test that calls
    // it does so before activate.
    void setAll (Instance& instance, const Setting& s)
    {
        InputEvents events;
        events.add (0, freq, s.freq);
        events.add (0, amount, s.amount);
        events.add (0, mix, s.mix);
        events.add (0, bypass, s.bypass);
        events.add (0, oversampling, s.oversampling);
        instance.flush (events);
    }

    /** The signal through the CLAP in blocks of blockSize, in place or not. */
    Channels throughClap (Instance& instance, const Channels& input, std::uint32_t blockSize, bool inPlace)
    {
        // In place, output starts as a copy of the input and each block is overwritten where it
        // lies. Otherwise output is zeroed buffers of the same shape, and the input is only read.
        Channels output = inPlace ? input : Channels (input.size(), std::vector<float> (input[0].size()));
        const auto total = (std::uint32_t) input[0].size();

        // The last block is short when total is not a multiple of blockSize. For example, 9000
        // frames in blocks of 256 give 35 full blocks and one of 40.
        for (std::uint32_t start = 0; start < total; start += blockSize)
        {
            const auto n = std::min (blockSize, total - start);
            std::vector<float*> in, out;

            for (std::size_t ch = 0; ch < input.size(); ++ch)
            {
                // process takes float* for inputs, so the const input needs a cast. In place, the
                // input and output pointers of a channel are the same address, which is the
                // aliasing the in-place runs exercise.
                in.push_back (inPlace ? output[ch].data() + start : const_cast<float*> (input[ch].data()) + start);
                out.push_back (output[ch].data() + start);
            }

            // Every block must report CLAP_PROCESS_CONTINUE, so a plug-in that returns any other
            // status fails here even when its samples match.
            EXPECT_EQ (instance.process (in, out, n), CLAP_PROCESS_CONTINUE);
        }

        return output;
    }

    /** The same through the VST3's processor, in blocks of 512. */
    Channels throughVst3Processor (const Channels& input, double rate, const Setting& s)
    {
        // The processor is prepared for input.size() channels, then given the Setting's values,
        // then prepared again at the same rate and 512 frames before any audio runs.
        auto processor = makePrepared ((int) input.size(), rate, 512);
        setPlain (*processor, "freq", (float) s.freq);
        setPlain (*processor, "amount", (float) s.amount);
        setPlain (*processor, "mix", (float) s.mix);
        setPlain (*processor, "bypass", (float) s.bypass);
        setPlain (*processor, "oversampling", (float) s.oversampling);
        processor->prepareToPlay (rate, 512);
        // The reference always runs in place on a copy, in 512-frame sections. Each Setting gets
        // one reference, against which every CLAP block size is compared.
        auto output = input;

        // The last section is shorter: 9000 frames give 17 sections of 512 and one of 296.
        for (int start = 0; start < (int) input[0].size(); start += 512)
            processSection (*processor, output, start, std::min (512, (int) input[0].size() - start));

        return output;
    }

    std::string textOf (Instance& instance, clap_id id, double value)
    {
        // Zero-initialised, so the result is a terminated string even if nothing is written. A
        // false return from value_to_text is recorded as a failure, but the buffer is still
        // returned.
        char text[64] {};
        EXPECT_TRUE (instance.params->value_to_text (instance.plugin, id, value, text, sizeof (text)));
        return text;
    }
}

//==============================================================================
TEST (Clap, TheFactoryOffersOnePluginThatDescribesItself)
{
    const auto& factory = claptest::factory();
    // Exactly one plug-in. Index 1 must give null, as checked below.
    ASSERT_EQ (factory.get_plugin_count (&factory), 1u);
    const auto* d = factory.get_plugin_descriptor (&factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (d->clap_version));
    EXPECT_STREQ (d->name, "QEL GLIMRA");
    EXPECT_STREQ (d->vendor, "QEL Audio");
    EXPECT_STRNE (d->version, "");
    // Only the first entry of the descriptor's feature list is checked.
    EXPECT_STREQ (d->features[0], CLAP_PLUGIN_FEATURE_AUDIO_EFFECT);
    EXPECT_EQ (factory.get_plugin_descriptor (&factory, 1), nullptr);

    Host host;
    // An unknown plug-in id must yield null rather than the one plug-in there is.
    EXPECT_EQ (factory.create_plugin (&factory, host.clap(), "audio.qel.other"), nullptr);
    EXPECT_EQ (claptest::entry().get_factory ("clap.no-such-factory"), nullptr);

    Instance instance (host);
    EXPECT_EQ (instance.plugin->get_extension (instance.plugin, "clap.no-such-extension"), nullptr);
    // The host collects each breach of the host's rules in violations. Creating an instance and
    // asking for an unknown extension must add none.
    EXPECT_TRUE (host.violations.empty());
}

TEST (Clap, ParametersAreTheOtherFormatsControls)
{
    Host host;
    Instance instance (host);
    // Five parameters, in the same order as the Id enum.
    ASSERT_EQ (instance.params->count (instance.plugin), 5u);

    struct Expected
    {
        const char* name;
        double minimum, maximum, defaultValue;
        bool automatable, bypass;
    };
    // Oversampling is the only control that is not automatable, and Bypass is the only one flagged
    // as the bypass parameter.
    const Expected expected[] { { "Freq", 1500, 12000, 3000, true, false },
                                { "Amount", 0, 100, 40, true, false },
                                { "Mix", 0, 100, 35, true, false },
                                { "Bypass", 0, 1, 0, true, true },
                                { "Oversampling", 0, 3, 0, false, false } };

    // Index and id coincide for every parameter, so get_info(i) and value(i) address the same
    // control.
    for (std::uint32_t i = 0; i < 5; ++i)
    {
        clap_param_info_t info {};
        ASSERT_TRUE (instance.params->get_info (instance.plugin, i, &info));
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (info.id, i);
        EXPECT_STREQ (info.name, expected[i].name);
        EXPECT_EQ (info.min_value, expected[i].minimum);
        EXPECT_EQ (info.max_value, expected[i].maximum);
        EXPECT_EQ (info.default_value, expected[i].defaultValue);
        // A fresh instance reports each default as its current value.
        EXPECT_EQ (instance.value (i), expected[i].defaultValue);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0, expected[i].automatable);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_BYPASS) != 0, expected[i].bypass);
    }

    clap_param_info_t info {};
    // Index 5 is one past the end. Both the info query and the value query must fail there.
    EXPECT_FALSE (instance.params->get_info (instance.plugin, 5, &info));
    double v = 0;
    EXPECT_FALSE (instance.params->get_value (instance.plugin, 5, &v));
}

TEST (Clap, ValueTextsAreTheVst3sAndReadBack)
{
    Host host;
    Instance instance (host);
    // A VST3 processor built here supplies the reference text for each value.
    GlimraProcessor vst3;
    const char* ids[] { "freq", "amount", "mix", "bypass", "oversampling" };

    // Each text the VST3's parameter shows for the same value.
    const std::pair<clap_id, double> values[] { { freq, 1500 }, { freq, 2999.6 }, { freq, 3000 }, { freq, 11999.5 }, { freq, 12000 }, { amount, 0 }, { amount, 40.96 }, { amount, 100 }, { mix, 35 }, { mix, 99.99 }, { bypass, 0 }, { bypass, 1 }, { oversampling, 0 }, { oversampling, 2 }, { oversampling, 3 } };

    for (const auto& [id, value] : values)
    {
        // getText takes a normalised value, so the plain value goes through the parameter's own
        // convertTo0to1 first. Values close to a step, such as 2999.6 and 11999.5, check that both
        // formats round the same way.
        auto* parameter = vst3.apvts.getParameter (ids[id]);
        EXPECT_EQ (textOf (instance, id, value), parameter->getText (parameter->convertTo0to1 ((float) value), 64).toStdString())
            << ids[id] << " at " << value;
    }

    // Typed text as the other formats read it, and each shown text back to its value.
    const std::tuple<clap_id, const char*, double> typed[] { { freq, "3.00 kHz", 3000 }, { freq, "4k", 4000 }, { freq, "2500 Hz", 2500 }, { freq, "99 kHz", 12000 }, { amount, "40%", 40 }, { mix, " 12.5 ", 12.5 }, { bypass, "On", 1 }, { bypass, "off", 0 }, { oversampling, "4x", 2 } };

    // The cases require a kHz suffix ("3.00 kHz"), a bare k ("4k"), Hz, a percent sign,
    // surrounding spaces, On/off in either case, and choice names ("4x" reads as index 2). Text
    // past the range is clamped, so "99 kHz" gives the 12000 maximum instead of failing.
    for (const auto& [id, text, value] : typed)
    {
        double parsed = -1;
        EXPECT_TRUE (instance.params->text_to_value (instance.plugin, id, text, &parsed)) << text;
        EXPECT_EQ (parsed, value) << text;
    }

    // Empty and unparseable texts must be refused for a choice parameter, not mapped to some
    // choice.
    for (const auto* nonsense : { "", "sixteen" })
    {
        double parsed = -1;
        EXPECT_FALSE (instance.params->text_to_value (instance.plugin, oversampling, nonsense, &parsed));
    }

    double parsed = -1;
    // An empty text is refused for a continuous parameter too.
    EXPECT_FALSE (instance.params->text_to_value (instance.plugin, freq, "", &parsed));
}

//==============================================================================
TEST (Clap, SoundsAsTheVst3ToTheBitAtEveryBlockSize)
{
    // With 9000 frames, every tested block size except 1 leaves a short last block.
    const auto rate = 48000.0;
    const auto input = makeSignal (2, 9000, rate, 3);

    // The defaults, each control's extremes, and oversampling choices 2 and 3. Every factory
    // preset follows, with bypass and oversampling off.
    std::vector<Setting> settings { {}, { 12000, 100, 100, 0, 0 }, { 1500, 0, 0, 0, 0 }, { 3000, 40, 35, 0, 2 }, { 3000, 40, 35, 0, 3 } };

    for (const auto& preset : Presets::factoryValues)
        settings.push_back ({ preset.values[0], preset.values[1], preset.values[2], 0, 0 });

    for (const auto& s : settings)
    {
        // The reference is computed once per setting and compared against ten CLAP runs: five
        // block sizes, each out of place and in place.
        const auto expected = throughVst3Processor (input, rate, s);

        for (const auto blockSize : { 1u, 17u, 256u, 512u, 4096u })
            for (const auto inPlace : { false, true })
            {
                // A fresh host and instance per run, so nothing carries over from one run to the
                // next.
                Host host;
                Instance instance (host);
                // Values are flushed before activate, so the CLAP processes from the first frame
                // with the same values the reference was set to.
                setAll (instance, s);
                ASSERT_TRUE (instance.activate (rate, blockSize));
                // The difference must be exactly zero: the two formats must produce identical
                // floats, not merely close ones.
                EXPECT_EQ (largestDifference (throughClap (instance, input, blockSize, inPlace), expected), 0.0f)
                    << s.freq << " Hz, " << s.amount << " %, mix " << s.mix << ", oversampling " << s.oversampling << ", blocks of "
                    << blockSize << (inPlace ? ", in place" : "");
            }
    }
}

TEST (Clap, MonoLayoutSoundsAsTheVst3sMono)
{
    const auto input = makeSignal (1, 5000, 44100.0, 9);
    Host host;
    Instance instance (host);
    // Two port configurations are expected. Index 1 is taken as the mono one, which the input
    // channel count check confirms.
    const auto* config = instance.extension<clap_plugin_audio_ports_config_t> (CLAP_EXT_AUDIO_PORTS_CONFIG);
    ASSERT_NE (config, nullptr);
    ASSERT_EQ (config->count (instance.plugin), 2u);
    clap_audio_ports_config_t mono {};
    ASSERT_TRUE (config->get (instance.plugin, 1, &mono));
    EXPECT_EQ (mono.main_input_channel_count, 1u);
    // The layout is selected before activate. Once active, a select must fail.
    ASSERT_TRUE (config->select (instance.plugin, mono.id));

    clap_audio_port_info_t port {};
    // Output port 0 (the false argument asks for outputs) follows the selected mono layout.
    ASSERT_TRUE (instance.audioPorts->get (instance.plugin, 0, false, &port));
    EXPECT_EQ (port.channel_count, 1u);
    EXPECT_STREQ (port.port_type, CLAP_PORT_MONO);

    ASSERT_TRUE (instance.activate (44100.0, 300));
    EXPECT_FALSE (config->select (instance.plugin, 2)) << "a layout changes only while inactive";
    // The reference is the VST3 processor with one channel and default settings. The 300-frame
    // CLAP blocks must match its 512-frame sections exactly.
    EXPECT_EQ (largestDifference (throughClap (instance, input, 300, false), throughVst3Processor (input, 44100.0, {})), 0.0f);
}

TEST (Clap, EventsInsideABlockStartWhereTheyArePlaced)
{
    // Random values at random frames inside blocks of 512 sound as the same
    // values set between blocks cut at those frames: the engine's sound does
    // not depend on where a block is cut, so any difference is an event
    // applied at the wrong frame.
    const auto input = makeSignal (2, 8192, 48000.0, 5);
    // A fixed seed, so every run draws the same changes.
    std::mt19937 random (17);
    std::vector<std::tuple<std::uint32_t, clap_id, double>> changes;

    for (std::uint32_t block = 0; block < 16; ++block)
        for (int k = 0; k < 3; ++k)
        {
            // Only ids 0 to 3 are drawn, so oversampling never changes in this test.
            const auto id = (clap_id) (random() % 4);
            // Each value lies in its parameter's range: freq 1500 to 11999, bypass 0 or 1, amount
            // and mix 0 to 100.
            const double value = id == freq ? 1500.0 + random() % 10500 : id == bypass ? random() % 2
                                                                                       : random() % 101;
            // Absolute frame of the change: block 3 with offset 100 gives frame 1636.
            changes.emplace_back (block * 512 + random() % 512, id, value);
        }

    // The sort is stable, so changes at the same frame keep the order they were drawn in. Both
    // instances then receive them in that same order.
    std::stable_sort (changes.begin(), changes.end(), [] (auto& a, auto& b)
                      { return std::get<0> (a) < std::get<0> (b); });

    Host host;
    // Both instances share one host, so violations gathers breaches from either.
    Instance withEvents (host), withCuts (host);
    ASSERT_TRUE (withEvents.activate (48000.0, 512));
    ASSERT_TRUE (withCuts.activate (48000.0, 512));

    // Each instance works in place on its own copy of the input.
    auto a = input, b = input;
    std::size_t next = 0;

    for (std::uint32_t start = 0; start < 8192; start += 512)
    {
        InputEvents events;

        // This block's changes, with times made relative to the block start. changes is sorted, so
        // the events arrive in frame order.
        for (auto& [time, id, value] : changes)
            if (time >= start && time < start + 512)
                events.add (time - start, id, value);

        std::vector<float*> in { a[0].data() + start, a[1].data() + start };
        withEvents.process (in, in, 512, &events);

        // The same, cut at each change.
        for (std::uint32_t pos = start; pos < start + 512;)
        {
            InputEvents here;

            // next runs on across blocks. Every change at the same frame goes into one sub-block.
            while (next < changes.size() && std::get<0> (changes[next]) == pos)
            {
                here.add (0, std::get<1> (changes[next]), std::get<2> (changes[next]));
                ++next;
            }

            // For example, with pos at 1536 and the next change at 1636, this sub-block is 100
            // frames long. The next one starts at 1636 and carries that change.
            const auto end = next < changes.size() ? std::min (start + 512, std::get<0> (changes[next])) : start + 512;
            std::vector<float*> cut { b[0].data() + pos, b[1].data() + pos };
            withCuts.process (cut, cut, end - pos, &here);
            pos = end;
        }
    }

    EXPECT_EQ (largestDifference (a, b), 0.0f);
    // The message is streamed only when the expectation fails, so front() is read only when
    // violations holds something.
    EXPECT_TRUE (host.violations.empty()) << host.violations.front();
}

TEST (Clap, BypassFadesOutThenPassesTheInputUntouched)
{
    // 9600 frames at 48 kHz: twenty blocks of 480.
    const auto input = makeSignal (2, 9600, 48000.0, 2);
    Host host;
    Instance instance (host);
    ASSERT_TRUE (instance.activate (48000.0, 480));
    auto output = input;

    InputEvents on;
    on.add (0, bypass, 1.0);
    std::vector<float*> first { output[0].data(), output[1].data() };
    instance.process (first, first, 480, &on);
    // Bypass set at frame 0 must not jump straight to the dry input, so the first 480 frames still
    // differ from it by more than 1e-3.
    EXPECT_GT (largestDifference (slice (output, 0, 480), slice (input, 0, 480)), 1e-3f) << "the band fades, not cut";

    for (std::uint32_t start = 480; start < 9600; start += 480)
    {
        std::vector<float*> block { output[0].data() + start, output[1].data() + start };
        instance.process (block, block, 480);
    }

    // After the 20 ms fade (960 frames) the input comes through exactly.
    EXPECT_EQ (largestDifference (slice (output, 1920, 7680), slice (input, 1920, 7680)), 0.0f);
}

//==============================================================================
TEST (Clap, StateRestoresTheSoundInAnotherInstance)
{
    const auto input = makeSignal (2, 6000, 48000.0, 4);
    Host host;
    Instance saved (host);
    // Values away from the defaults, including fractional amount and mix and oversampling 1. A
    // state that dropped or rounded any of them would show up below.
    setAll (saved, { 7000, 66.6, 81.2, 0, 1 });
    const auto bytes = saved.saveState();
    ASSERT_FALSE (bytes.empty());

    Instance restored (host);
    ASSERT_TRUE (restored.loadState (bytes, 7)); // read back in pieces, as hosts do
    // rescans counts how often the plug-in tells the host its parameter values changed.
    EXPECT_GE (host.rescans, 1) << "the host hears of the restored values";

    // Every parameter must read back equal, in addition to the sound matching.
    for (clap_id id = 0; id < 5; ++id)
        EXPECT_EQ (restored.value (id), saved.value (id)) << id;

    ASSERT_TRUE (saved.activate (48000.0, 512));
    ASSERT_TRUE (restored.activate (48000.0, 512));
    // Both instances process in place in 512-frame blocks, so the restored oversampling choice
    // must match as well for the output to be equal.
    EXPECT_EQ (largestDifference (throughClap (saved, input, 512, true), throughClap (restored, input, 512, true)), 0.0f);
    // Saving the restored instance must give the same bytes, so save, load and save again
    // round-trips exactly.
    EXPECT_EQ (restored.saveState(), bytes);
    EXPECT_TRUE (host.violations.empty());
}

TEST (Clap, DamagedOrForeignStatesAreRefusedAndChangeNothing)
{
    Host host;
    Instance source (host);
    setAll (source, { 5000, 20, 30, 1, 2 });
    // A state with values away from the defaults, bypass on and oversampling 2. Its bytes are the
    // base for the cut and patched cases below.
    const auto good = source.saveState();

    // Each entry pairs a label for the failure message with bytes that loadState must refuse.
    std::vector<std::pair<std::string, std::string>> hostile { { "empty", "" },
                                                               { "text", "freq=3000" },
                                                               { "random", std::string (300, '\x7f') },
                                                               { "a wav header", std::string ("RIFF\x24\0\0\0WAVEfmt ", 16) },
                                                               // a version of -8.4e298, whole, cut short (found by the fuzzer)
                                                               { "a huge version", std::string ("GlimraClap\0\x01\x02version\0\x01\x09\x04\0\0\0\0\0\xff\xff\xfd", 32) } };

    // Every cut of a good state.
    for (std::size_t n = 1; n < good.size(); n += 3)
        hostile.emplace_back ("cut at " + std::to_string (n), good.substr (0, n));

    // Nested far deeper than any state of ours, within the size bound.
    std::string deep;
    // 20000 copies of a 14-byte header make 280000 bytes.
    for (int i = 0; i < 20000; ++i)
        deep += std::string ("GlimraClap\0\0\x01\x01", 14);
    hostile.emplace_back ("deep", deep);

    // The same tree from a newer version, and one whose value is not a number.
    auto newer = good;
    // The patch offsets depend on the state's layout after each name, as the inline comment below
    // gives for version.
    const auto versionAt = newer.find (std::string ("version\0", 8));
    ASSERT_NE (versionAt, std::string::npos);
    newer[versionAt + 8 + 3] = 9; // the int32 after its size (two bytes) and type marker
    hostile.emplace_back ("newer", newer);

    auto notANumber = good;
    const auto valueAt = notANumber.find (std::string ("value\0", 6));
    const double nan = std::nan ("");
    // The eight bytes of the first value entry are overwritten with a NaN, at the same offset past
    // its name as the version patch.
    std::memcpy (notANumber.data() + valueAt + 6 + 3, &nan, sizeof (nan));
    hostile.emplace_back ("NaN", notANumber);

    Instance target (host);
    // The state before any refused load. After each refused load, saveState must return these same
    // bytes.
    const auto before = target.saveState();

    for (const auto& [what, bytes] : hostile)
    {
        EXPECT_FALSE (target.loadState (bytes)) << what;
        EXPECT_EQ (target.saveState(), before) << what << " changed the state";
    }

    // After all the refusals, the instance still accepts a valid state.
    EXPECT_TRUE (target.loadState (good)) << "the good state still loads";
}

//==============================================================================
TEST (Clap, FlushWithoutAudioSetsValues)
{
    Host host;
    Instance instance (host);
    InputEvents events;
    events.add (0, mix, 77.0);
    events.add (0, freq, 99999.0); // clamped
    events.add (0, 99, 1.0); // no such parameter: passed over
    instance.flush (events);
    EXPECT_EQ (instance.value (mix), 77.0);
    // The out-of-range freq reads back as the 12000 maximum.
    EXPECT_EQ (instance.value (freq), 12000.0);

    ASSERT_TRUE (instance.activate (48000.0, 64));
    InputEvents more;
    more.add (0, amount, 12.0);
    {
        const Host::AudioThreadScope audio; // flush between blocks runs on the audio thread
        instance.flush (more);
    }
    EXPECT_EQ (instance.value (amount), 12.0);
    EXPECT_TRUE (host.violations.empty()) << host.violations.front();
}

TEST (Clap, ActivatesAtEveryRateAndRefusesOnesItCannotRun)
{
    Host host;
    Instance instance (host);

    // Seven rates times three block sizes. Each pair is its own activate and deactivate cycle on
    // the same instance, 21 in all.
    for (const auto rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 })
        for (const auto blockSize : { 1u, 64u, 8192u })
        {
            ASSERT_TRUE (instance.activate (rate, blockSize)) << rate;
            // One block of blockSize frames, processed in place. Every output sample must be
            // finite.
            auto audio = makeSignal (2, (int) blockSize, rate, 1);
            EXPECT_TRUE (allFinite (throughClap (instance, audio, blockSize, true)));
            instance.deactivate();
        }

    // A zero or NaN rate must make activate fail.
    EXPECT_FALSE (instance.activate (0.0, 512));
    EXPECT_FALSE (instance.activate (std::nan (""), 512));
}

TEST (Clap, OversamplingsLatencyReachesTheHostTheWayClapAllows)
{
    Host host;
    Instance instance (host);
    // Latency is 0 while oversampling is at its default choice 0.
    EXPECT_EQ (instance.latency->get (instance.plugin), 0u);

    // Inactive: the latency follows at once, and the host is told.
    InputEvents fourTimes;
    fourTimes.add (0, oversampling, 2.0);
    instance.flush (fourTimes);
    // Choice 2 must report 52 frames. No sample rate has been given at this point.
    EXPECT_EQ (instance.latency->get (instance.plugin), 52u);
    // latencyChanges counts the plug-in's latency notices to the host: exactly one here.
    EXPECT_EQ (host.latencyChanges, 1);

    // Active: the host restarts the plug-in to hear of it.
    ASSERT_TRUE (instance.activate (48000.0, 512));
    InputEvents eightTimes;
    // This change arrives at frame 10 inside a processed block, while the plug-in is active.
    eightTimes.add (10, oversampling, 3.0);
    auto audio = makeSignal (2, 512, 48000.0, 1);
    std::vector<float*> block { audio[0].data(), audio[1].data() };
    instance.process (block, block, 512, &eightTimes);
    EXPECT_EQ (host.restartRequests, 1);
    EXPECT_EQ (instance.latency->get (instance.plugin), 52u) << "unchanged until the restart";
    // Activating again plays the part of the host's restart. Only then does choice 3's latency of
    // 54 appear.
    ASSERT_TRUE (instance.activate (48000.0, 512));
    EXPECT_EQ (instance.latency->get (instance.plugin), 54u);
    EXPECT_TRUE (host.violations.empty()) << host.violations.front();
}

TEST (Clap, ProcessNeitherAllocatesNorLocks)
{
    if (! RealtimeGuard::isAvailable())
        GTEST_SKIP() << "sanitizer build: the allocator belongs to the sanitizer";

    Host host;
    Instance instance (host);
    ASSERT_TRUE (instance.activate (48000.0, 1024));
    auto audio = makeSignal (2, 1024, 48000.0, 8);
    Channels out (2, std::vector<float> (1024));
    std::vector<float*> in { audio[0].data(), audio[1].data() }, outs { out[0].data(), out[1].data() };

    // Every control moving inside blocks, each Oversampling choice in turn.
    std::vector<InputEvents> rounds (16);

    for (int round = 0; round < 16; ++round)
    {
        // round / 4 gives oversampling 0,0,0,0,1,…,3, so each choice gets four rounds. Freq rises
        // from 1500 to 12000, amount from 0 to 90, mix falls from 100 to 10, and bypass is on in
        // rounds 4, 9 and 14.
        rounds[(size_t) round].add (0, oversampling, round / 4);
        rounds[(size_t) round].add (100, freq, 1500 + 700 * round);
        rounds[(size_t) round].add (300, amount, 6 * round);
        rounds[(size_t) round].add (700, bypass, round % 5 == 4);
        rounds[(size_t) round].add (900, mix, 100 - 6 * round);
    }

    claptest::OutputEvents output;
    instance.process (in, outs, 1024, &rounds[0], &output); // the first block starts the path

    // The guard counts only from here on. The event lists, the buffers and the first block all
    // come before it.
    const RealtimeGuard guard;

    for (auto& events : rounds)
        instance.process (in, outs, 1024, &events, &output);

    EXPECT_EQ (guard.allocations(), 0u);
    EXPECT_EQ (guard.locks(), 0u);
}

//==============================================================================
TEST (Clap, WindowEmbedsAtAFixedSizeAndRunsOnTheHostsTimer)
{
    // A null name opens the display that the DISPLAY variable names. Without one, the test is
    // skipped.
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        GTEST_SKIP() << "no X display";

    // The parent window for the plug-in to embed into. It is mapped and synced before the plug-in
    // sees it.
    const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1200, 900, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False);

    Host host;
    {
        // The instance has its own scope, so it is destroyed before violations is checked and the
        // display is closed.
        Instance instance (host);
        ASSERT_NE (instance.gui, nullptr);
        ASSERT_NE (instance.timer, nullptr);
        EXPECT_TRUE (instance.gui->is_api_supported (instance.plugin, CLAP_WINDOW_API_X11, false));
        // Only embedded X11 is supported: the floating variant and Wayland are refused.
        EXPECT_FALSE (instance.gui->is_api_supported (instance.plugin, CLAP_WINDOW_API_X11, true));
        EXPECT_FALSE (instance.gui->is_api_supported (instance.plugin, CLAP_WINDOW_API_WAYLAND, false));
        ASSERT_TRUE (instance.gui->create (instance.plugin, CLAP_WINDOW_API_X11, false));
        EXPECT_FALSE (instance.gui->can_resize (instance.plugin));
        // Creating the window must register exactly one timer with the host.
        EXPECT_EQ (host.timers.size(), 1u);

        std::uint32_t width = 0, height = 0;
        // At scale 2 the fixed size must read 1070 by 800, and a request for any other size must
        // fail.
        ASSERT_TRUE (instance.gui->set_scale (instance.plugin, 2.0));
        ASSERT_TRUE (instance.gui->get_size (instance.plugin, &width, &height));
        EXPECT_EQ (width, 1070u);
        EXPECT_EQ (height, 800u);
        EXPECT_FALSE (instance.gui->set_size (instance.plugin, 500, 300));

        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        ASSERT_TRUE (instance.gui->set_parent (instance.plugin, &window));
        ASSERT_TRUE (instance.gui->show (instance.plugin));

        // The host's values reach the window through its timer while it is open.
        InputEvents events;
        events.add (0, mix, 64.0);
        instance.flush (events);

        // The ticks are driven by hand, each passing the timer id the host recorded at create.
        for (int tick = 0; tick < 10; ++tick)
            instance.timer->on_timer (instance.plugin, host.timers.front());

        // A click on BYPASS (its centre at 2x, the host's window at the
        // screen's corner) reaches the host as a gesture around the new value,
        // from the next block.
        if (std::system ("command -v xdotool >/dev/null") == 0)
        {
            ASSERT_EQ (std::system ("xdotool mousemove 946 92 click 1"), 0);

            for (int tick = 0; tick < 10; ++tick)
            {
                // Ten ticks 20 ms apart span 200 ms after the click.
                usleep (20000);
                instance.timer->on_timer (instance.plugin, host.timers.front());
            }

            ASSERT_TRUE (instance.activate (48000.0, 64));
            auto audio = makeSignal (2, 64, 48000.0, 1);
            std::vector<float*> block { audio[0].data(), audio[1].data() };
            claptest::OutputEvents told;
            // No input events. The first block must carry the click out as exactly three events
            // for bypass: begin, the value 1, end.
            instance.process (block, block, 64, nullptr, &told);
            ASSERT_EQ (told.events.size(), 3u);
            EXPECT_EQ (told.events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
            EXPECT_EQ (told.events[1].type, CLAP_EVENT_PARAM_VALUE);
            EXPECT_EQ (told.events[1].value, 1.0);
            EXPECT_EQ (told.events[2].type, CLAP_EVENT_PARAM_GESTURE_END);

            for (const auto& e : told.events)
                EXPECT_EQ (e.id, (clap_id) bypass);

            EXPECT_EQ (instance.value (bypass), 1.0);
            // flushRequests counts the plug-in asking the host for a flush.
            EXPECT_GE (host.flushRequests, 1) << "a host not processing is asked to flush";
            instance.deactivate();
        }

        Window root = 0, parentOfChild = 0, *children = nullptr;
        unsigned numChildren = 0;
        // The parent must have exactly one child window.
        XQueryTree (display, parent, &root, &parentOfChild, &children, &numChildren);
        EXPECT_EQ (numChildren, 1u) << "the window is embedded in the host's";

        // XQueryTree allocates the children list, and the caller frees it with XFree.
        if (children != nullptr)
            XFree (children);

        // Destroying the window must give the timer back to the host.
        instance.gui->destroy (instance.plugin);
        EXPECT_TRUE (host.timers.empty()) << "the timer is given back";
    }

    EXPECT_TRUE (host.violations.empty()) << host.violations.front();
    // The parent and the display are released only after the instance's scope has ended.
    XDestroyWindow (display, parent);
    XCloseDisplay (display);
}
