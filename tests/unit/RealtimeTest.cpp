#include "support/ProcessorFixture.h"
#include "support/RealtimeGuard.h"
#include "dsp/FlushDenormals.h"

#include <cfenv>

using namespace testing_support;

namespace
{
    /** Runs one block under the guard and reports what it did. */
    struct BlockReport
    {
        size_t allocations = 0, locks = 0;
    };

    BlockReport processGuarded (GlimraProcessor& processor, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        RealtimeGuard guard;
        processor.processBlock (buffer, midi);
        return { guard.allocations(), guard.locks() };
    }
}

TEST (Realtime, TheGuardSeesAllocationsAndLocks)
{
    if (! RealtimeGuard::isAvailable())
        GTEST_SKIP() << "sanitizer build: the allocator belongs to the sanitizer";

    RealtimeGuard guard;
    auto* p = new std::vector<int> (100);
    delete p;
    std::mutex mutex;
    {
        std::lock_guard<std::mutex> lock (mutex);
    }

    EXPECT_GE (guard.allocations(), 2u);
    EXPECT_GE (guard.locks(), 1u);
}

TEST (Realtime, ProcessBlockNeitherAllocatesNorLocks)
{
    if (! RealtimeGuard::isAvailable())
        GTEST_SKIP() << "sanitizer build: the allocator belongs to the sanitizer";

    struct Case
    {
        int channels;
        int prepared;
        int blockSize;
        bool bypass;
        int oversampling = 0; // -1: a new choice every block
    };

    const Case cases[] {
        { 2, 512, 512, false },
        { 1, 512, 512, false },
        { 2, 512, 300, false },
        { 2, 64, 1000, false }, // longer than prepared: processed in pieces
        { 2, 512, 0, false },
        { 2, 512, 512, true },
        { 2, 512, 512, false, 1 },
        { 1, 512, 300, false, 2 },
        { 2, 64, 1000, false, 3 },
        { 2, 512, 512, true, 3 },
        { 2, 256, 256, false, -1 },
    };

    for (const auto& c : cases)
    {
        auto processor = makePrepared (c.channels, 48000.0, c.prepared);
        juce::AudioBuffer<float> buffer (c.channels, c.blockSize);

        for (int round = 0; round < 8; ++round)
        {
            // Changes between blocks: the block must redesign and ramp in place.
            applySettings (*processor, { 2000.0f + 900.0f * (float) round, 12.5f * (float) round, 40.0f, c.bypass });
            setPlain (*processor, "oversampling", (float) (c.oversampling >= 0 ? c.oversampling : round % 4));

            auto signal = makeSignal (c.channels, c.blockSize, 48000.0, (unsigned) round);
            for (int ch = 0; ch < c.channels; ++ch)
                buffer.copyFrom (ch, 0, signal[(size_t) ch].data(), c.blockSize);

            const auto report = processGuarded (*processor, buffer);

            ASSERT_EQ (report.allocations, 0u) << c.channels << " ch, block " << c.blockSize << ", oversampling " << c.oversampling << ", round " << round;
            ASSERT_EQ (report.locks, 0u) << c.channels << " ch, block " << c.blockSize << ", oversampling " << c.oversampling << ", round " << round;
        }
    }
}

TEST (Realtime, DenormalsAreFlushedDuringTheBlockAndTheCallersModeRestored)
{
    auto processor = makePrepared (2, 48000.0, 256);
    const auto modeBefore = dsp::readFloatControl();

    // A decaying tail into the high-pass: without flushing, its state would
    // sink into subnormal numbers.
    Channels signal (2, std::vector<float> (256 * 40, 0.0f));
    signal[0][0] = 1.0e-30f;
    signal[1][0] = -1.0e-30f;

    for (int start = 0; start < 256 * 40; start += 256)
        processSection (*processor, signal, start, 256);

    for (const auto& channel : signal)
        for (auto x : channel)
            ASSERT_NE (std::fpclassify (x), FP_SUBNORMAL);

    EXPECT_EQ (dsp::readFloatControl(), modeBefore);
}

TEST (Realtime, TheBlockThatRetellsRestoredValuesOnlyTakesJucesListenerLocks)
{
    if (! RealtimeGuard::isAvailable())
        GTEST_SKIP() << "sanitizer build: the allocator belongs to the sanitizer";

    // The one block after a state restored right after a program change
    // tells the host the three restored values again, through JUCE's
    // setValueNotifyingHost: it allocates nothing and takes each parameter's
    // listener lock, as JUCE does for every automation point a host sends.
    auto processor = makePrepared (2, 48000.0, 256);
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();

    processor->setCurrentProgram (3);
    processor->setStateInformation (state.getData(), (int) state.getSize());
    const auto retelling = processGuarded (*processor, buffer);
    const auto next = processGuarded (*processor, buffer);

    EXPECT_EQ (retelling.allocations, 0u);
    EXPECT_LE (retelling.locks, 3u * 2u) << "a listener lock per parameter, and the tree's own per changed value";
    EXPECT_EQ (next.allocations, 0u);
    EXPECT_EQ (next.locks, 0u) << "once per restore";
}

#ifdef GLIMRA_LV2_BUNDLE_PATH
#    include <lv2/core/lv2.h>
#    include <dlfcn.h>

TEST (Realtime, TheLv2RunNeitherAllocatesNorLocks)
{
    if (! RealtimeGuard::isAvailable())
        GTEST_SKIP() << "sanitizer build: the allocator belongs to the sanitizer";

    // The built module, opened as a host opens it: its calls to malloc reach
    // this binary's counting one.
    const auto path = juce::File (GLIMRA_LV2_BUNDLE_PATH).getChildFile ("glimra_dsp.so").getFullPathName();
    auto* module = dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();
    const auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (module, "lv2_descriptor"));
    ASSERT_NE (entry, nullptr);
    const auto* d = entry (0);
    auto* instance = d->instantiate (d, 48000.0, "", nullptr);
    ASSERT_NE (instance, nullptr);

    std::vector<std::vector<float>> audio (4, std::vector<float> (1024));
    // freq, amount, mix, level_in, enabled, level_out, oversampling, latency;
    // in L and out R share a buffer.
    float controls[8] { 3000.0f, 40.0f, 35.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f };

    for (uint32_t port = 0; port < 4; ++port)
        d->connect_port (instance, port, audio[port == 3 ? 0 : port].data());

    for (uint32_t port = 4; port < 12; ++port)
        d->connect_port (instance, port, &controls[port - 4]);

    d->activate (instance);

    for (int round = 0; round < 16; ++round)
    {
        // Every setting moving, the bypass switched, lengths from 0 up.
        controls[0] = 1500.0f + 700.0f * (float) round;
        controls[1] = 6.0f * (float) round;
        controls[2] = 100.0f - 6.0f * (float) round;
        controls[4] = round % 5 == 4 ? 0.0f : 1.0f;
        controls[6] = (float) (round / 4); // each choice of Oversampling in turn
        const auto signal = makeSignal (2, 1024, 48000.0, (unsigned) round);
        std::copy (signal[0].begin(), signal[0].end(), audio[0].begin());
        std::copy (signal[1].begin(), signal[1].end(), audio[1].begin());

        RealtimeGuard guard;
        d->run (instance, (uint32_t) (round * 67 % 1025));
        ASSERT_EQ (guard.allocations(), 0u) << "round " << round;
        ASSERT_EQ (guard.locks(), 0u) << "round " << round;
    }

    d->deactivate (instance);
    d->cleanup (instance);
    dlclose (module);
}
#endif
