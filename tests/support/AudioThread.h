#pragma once

#include "support/ProcessorFixture.h"

#include <atomic>
#include <thread>

namespace testing_support
{

    /** A host's audio thread: processes stereo blocks of 128 samples under the
        processor's callback lock, as JUCE's VST3 client does, from construction
        until destruction.
    */
    class AudioThread
    {
    public:
        explicit AudioThread (GlimraProcessor& p)
            : processor (p), thread ([this]
                                     { run(); })
        {
        }

        ~AudioThread()
        {
            done = true;
            thread.join();
        }

    private:
        void run()
        {
            const auto signal = makeSignal (2, 128, 48000.0);
            juce::AudioBuffer<float> buffer (2, 128);
            juce::MidiBuffer midi;

            while (! done.load())
            {
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, signal[(size_t) ch].data(), 128);

                const juce::ScopedLock lock (processor.getCallbackLock());
                processor.processBlock (buffer, midi);
            }
        }

        GlimraProcessor& processor;
        std::atomic<bool> done { false };
        std::thread thread;
    };

} // namespace testing_support
