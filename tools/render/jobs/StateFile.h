#pragma once

#include <juce_core/juce_core.h>

/** Reads a --state file as bytes from a stranger: a regular file only (a
    device or a FIFO is refused at once, without waiting on it), at most
    statecheck::largestState bytes, and only a state of this plug-in in the
    format of the bundle given (see StateCheck). False with the reason.
*/
bool loadStateFile (const juce::File& file, const juce::File& bundle, juce::MemoryBlock& state, juce::String& error);
