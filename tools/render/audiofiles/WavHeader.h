#pragma once

#include <juce_core/juce_core.h>

/** Gives a finished 32-bit float WAV file from JUCE's writer the fmt chunk
    float WAV requires: 18 bytes, ending in the extension size field (0).
    JUCE writes the 16-byte PCM form for mono and stereo float, which readers
    such as sox warn about. The two bytes come from the padding chunk JUCE
    writes in front, so the audio does not move. Leaves any other file as it
    is; false only when the file cannot be read or written.
*/
bool addFloatFormatExtension (const juce::File& wavFile);
