#pragma once

#include <juce_events/juce_events.h>

namespace juce::detail
{
    // JUCE's own message dispatch on Linux, as its plug-in clients drive it.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace qel::ui
{
    /** JUCE's message loop, driven by a host that calls back on its UI thread
        (the LV2's idle interface, the CLAP's timer): that thread becomes the
        message thread while a window lives.
    */
    struct HostDrivenMessages
    {
        HostDrivenMessages() { juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread(); }

        void dispatchPending()
        {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

            while (juce::detail::dispatchNextMessageOnSystemQueue (true))
            {
            }
        }

        juce::ScopedJuceInitialiser_GUI juce;
    };
}
