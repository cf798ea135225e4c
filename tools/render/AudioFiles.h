#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>

namespace juce { class AudioFormatWriter; }

/** A WAV file written a block at a time (16 or 24-bit integer, or 32-bit
    float) into a temporary file beside the target, renamed into place only
    by commit(): a failed or abandoned write leaves no partial file and an
    existing target untouched.
*/
class WavOutput
{
public:
    WavOutput();
    ~WavOutput();

    /** Starts the temporary file; false with a message when it cannot. */
    bool open (const juce::File& target, double sampleRate, int numChannels, int bits, juce::String& error);

    /** Appends the first numFrames of every channel of block. */
    bool write (const juce::AudioBuffer<float>& block, int numFrames, juce::String& error);

    /** Finishes the header and moves the file into place. */
    bool commit (juce::String& error);

private:
    juce::File target, temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

/** Writes a whole buffer as a WAV file the same safe way. */
bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits,
                   juce::String& error);

/** Writes bytes the same safe way. */
bool writeFileSafely (const juce::File& file, const juce::MemoryBlock& data, juce::String& error);
