#pragma once

#include "Quantiser.h"
#include "TemporaryFile.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

namespace juce
{
    class AudioFormatWriter;
}

/** An audio file written a block at a time in the format its extension names
    (WAV, AIFF or FLAC; see OutputFormat) into a temporary file beside the
    target, renamed into place only by commit(): a failed, interrupted or
    abandoned write leaves no file under the target's name and an existing
    target untouched.
*/
class AudioOutput
{
public:
    AudioOutput();
    ~AudioOutput();

    /** Starts the temporary file; bits 0 means the format's default. False
        with a message when the name, the sample size or the folder will not do.
        Integer samples get the dither given (see Quantiser); float is written as it is.
    */
    bool open (const juce::File& target, double sampleRate, int numChannels, int bits, juce::String& error,
               Quantiser::Dither dither = Quantiser::Dither::tpdf);

    /** Appends the first numFrames of every channel of block: the last step a sample takes. */
    bool write (const juce::AudioBuffer<float>& block, int numFrames, juce::String& error);

    /** Finishes the file and moves it into place. */
    bool commit (juce::String& error);

    /** Finishes the file and leaves it where it was written, to be read
        back before this object (which then removes it) goes away.
    */
    bool finish (juce::String& error);

    /** Where the samples are being written. */
    juce::File getWrittenFile() const { return temporary != nullptr ? temporary->getFile() : juce::File(); }

    /** The sample size being written. */
    int getBits() const noexcept { return bits; }

    /** True when the samples are stored as integers (and clip at full scale). */
    bool isInteger() const noexcept;

private:
    juce::File target;
    std::unique_ptr<TemporaryFile> temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::shared_ptr<std::atomic<bool>> streamFailed;
    std::optional<Quantiser> quantiser;
    std::vector<std::vector<int>> integers;
    int bits = 0;
    bool patchFloatHeader = false;
};

/** Writes a whole buffer as an audio file the same safe way. */
bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits,
                     juce::String& error, Quantiser::Dither dither = Quantiser::Dither::tpdf);

/** Writes bytes the same safe way. */
bool writeFileSafely (const juce::File& file, const juce::MemoryBlock& data, juce::String& error);
