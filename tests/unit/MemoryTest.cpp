// A long session leaves the heap where it found it: processing, opening and
// closing the editor, and restoring the state, a thousand times each. (Leaks
// of single objects are LeakSanitizer's part, in the AddressSanitizer run.)

#include "PluginEditor.h"
#include "support/ProcessorFixture.h"
#include "support/RealtimeGuard.h"
#include "support/UiHelpers.h"

#include <malloc.h>

using namespace testing_support;

namespace
{
    size_t heapInUse()
    {
        return mallinfo2().uordblks;
    }

    /** Heap growth over 1000 runs of work, after as many to fill the caches
        that JUCE fills up to their limits (glyphs and fonts: the editor's
        first thousand windows take some 27 kB, the next thousand none).
    */
    template <typename Work>
    long long growthOverAThousand (Work&& work)
    {
        for (int i = 0; i < 1000; ++i)
            work (i);

        const auto before = heapInUse();

        for (int i = 0; i < 1000; ++i)
            work (i);

        return (long long) heapInUse() - (long long) before;
    }
}

TEST (Memory, ProcessingEditorsAndRestoresLeaveTheHeapWhereItStarted)
{
    if (! RealtimeGuard::isAvailable())
        GTEST_SKIP() << "sanitizer build: the allocator belongs to the sanitizer";

    auto processor = makePrepared (2, 48000.0, 256);
    auto signal = makeSignal (2, 256, 48000.0);
    juce::MemoryBlock state;
    processor->getStateInformation (state);

    // Growth that does not scale with the count: a few kilobytes of
    // allocator bookkeeping at most.
    constexpr long long allowance = 16 * 1024;

    EXPECT_LT (growthOverAThousand ([&] (int)
                                    { processSection (*processor, signal, 0, 256); }),
               allowance);

    EXPECT_LT (growthOverAThousand ([&] (int)
                                    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        (void) editor->createComponentSnapshot (editor->getLocalBounds());
        editor.reset();

        // What the window posted to the message loop, a host's loop delivers.
        deliverPendingMessages(); }),
               allowance);

    EXPECT_LT (growthOverAThousand ([&] (int i)
                                    {
        processor->setCurrentProgram (i % 5);
        processor->setStateInformation (state.getData(), (int) state.getSize()); }),
               allowance);
}
