#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <optional>

struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 48000.0;
};

/** Reads a WAV, AIFF or FLAC file of one or two channels whole. */
std::optional<AudioFile> readAudioFile (const juce::File& file, juce::String& error);

/** Writes a WAV file (16 or 24-bit integer, or 32-bit float) through a
    temporary file beside the target, renamed into place only when complete:
    a failed write leaves no partial file and an existing target untouched.
*/
bool writeWavFile (const juce::File& file, const AudioFile& audio, int bits, juce::String& error);

/** Writes bytes the same safe way. */
bool writeFileSafely (const juce::File& file, const juce::MemoryBlock& data, juce::String& error);
