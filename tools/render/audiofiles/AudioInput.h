#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>

/** Audio read in order, a block at a time, trusting only the bytes the file
    holds (see audiofiles::SampleReader): a header that declares more audio
    than is there ends the stream where the audio ends, and wasTruncated()
    says so afterwards. Memory stays the same whatever length a header
    declares. Samples that are not numbers, or infinite, are read as silence
    and counted, so what the plug-in gets and the output stay finite.
*/
class AudioInput
{
public:
    virtual ~AudioInput() = default;

    /** Opens a WAV, AIFF or FLAC file of one or two channels. Returns nullptr
        and sets error when the file cannot be used (not a regular file, no
        audio, a format it does not read); reads only its header.
    */
    static std::unique_ptr<AudioInput> open (const juce::File& file, juce::String& error);

    /** Audio already in memory (the demo), handed out in blocks. */
    static std::unique_ptr<AudioInput> fromBuffer (const juce::AudioBuffer<float>& audio, double sampleRate);

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }

    /** The length the header declares in frames, or -1 when it does not say. */
    juce::int64 getDeclaredLength() const noexcept { return declaredLength; }

    /** Frames handed out so far. */
    juce::int64 getFramesRead() const noexcept { return framesRead; }

    /** Fills the start of every channel of block with up to numFrames new
        frames (no more than the block holds) and returns how many; 0 at the end.
    */
    int read (juce::AudioBuffer<float>& block, int numFrames);

    /** How far through the file's bytes reading has got, 0 to 1. */
    virtual double getProgress() const = 0;

    /** True once the stream ended before the length its header declares. */
    bool wasTruncated() const noexcept;

    /** Where the header and the contents disagreed, damage met, samples that
        were not numbers; complete once read() has returned 0.
    */
    virtual juce::StringArray getWarnings() const;

    /** Samples read as silence because they were NaN or infinite. */
    juce::int64 getNonFiniteSamples() const noexcept { return nonFinite; }

protected:
    /** Reads up to numFrames into block; returns the frames that are really there. */
    virtual int readFrames (juce::AudioBuffer<float>& block, int numFrames) = 0;

    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 declaredLength = -1;

private:
    juce::int64 framesRead = 0, nonFinite = 0;
    bool ended = false;
};

/** "1:02:03.5" or "4.2 s" for a duration. */
juce::String formatDuration (double seconds);
