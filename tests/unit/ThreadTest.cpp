// The plug-in's threads meeting, as in a host: the audio thread processing,
// the message thread opening and closing the editor, turning knobs and
// picking presets, and a host thread saving and restoring the state and
// changing programs. Under ThreadSanitizer (scripts/test.sh --tsan) this is
// the test that finds races; elsewhere it must simply survive.

#include "PluginEditor.h"
#include "support/AudioThread.h"
#include "support/ProcessorFixture.h"
#include "support/UiHelpers.h"

#include <thread>

using namespace testing_support;

TEST (Threads, AudioMessageAndHostThreadsMeetWithoutARace)
{
    auto processor = makePrepared (2, 48000.0, 128);
    const AudioThread audio (*processor);
    std::atomic<bool> done { false };

    std::thread host ([&]
                      {
        juce::MemoryBlock state;

        for (int i = 0; ! done.load(); ++i)
        {
            processor->getStateInformation (state);
            processor->setCurrentProgram (i % processor->getNumPrograms());
            processor->setStateInformation (state.getData(), (int) state.getSize());
            std::this_thread::yield();
        } });

    for (int round = 0; round < 30; ++round)
    {
        std::unique_ptr<GlimraEditor> editor (static_cast<GlimraEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);

        // Knobs turned and a preset picked from the window, while the meters poll.
        for (size_t knob = 0; knob < 3; ++knob)
        {
            auto& slider = editor->getKnob (knob).getSlider();
            slider.setValue (slider.getMinimum() + (slider.getMaximum() - slider.getMinimum()) * (double) ((round + (int) knob) % 7) / 6.0);
        }

        editor->getPresetBox().setSelectedItemIndex (round % 5);

        const auto until = juce::Time::getMillisecondCounter() + 40;
        while (juce::Time::getMillisecondCounter() < until)
            deliverPendingMessages();

        // The editor goes while its meters' timers are running.
        editor.reset();
    }

    done = true;
    host.join();
    deliverPendingMessages();
}
