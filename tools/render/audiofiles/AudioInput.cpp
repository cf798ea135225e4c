/*
 * Opens audio either from a file, through an audiofiles::SampleReader, or from a buffer already in
 * memory, and hands it out block by block through one shared read path. open() rejects a file
 * whose channel count or sample rate is outside the supported range before it builds a FileInput.
 * fromBuffer() wraps a buffer in a MemoryInput. Each subclass only fills frames in readFrames().
 * The base read() clamps the request to the block, counts frames, latches the end of the stream,
 * and turns NaN or infinite samples into counted silence that getWarnings() reports.
 * formatDuration turns a length in seconds into display text.
 */
#include "AudioInput.h"

#include "SampleReader.h"

#include <cmath>
#include <limits>

namespace
{
    // The inclusive range of sample rates, in Hz, that open() accepts.
    constexpr double lowestRate = 8000.0, highestRate = 768000.0;

    /** A file through the bounded reader. */
    class FileInput final : public AudioInput
    {
    public:
        // Takes ownership of the reader and copies its format once into the base-class fields that
        // read() and wasTruncated() use.
        explicit FileInput (std::unique_ptr<audiofiles::SampleReader> readerToUse) : reader (std::move (readerToUse))
        {
            sampleRate = reader->sampleRate();
            numChannels = reader->numChannels();
            declaredLength = reader->declaredFrames();
        }

        double getProgress() const override { return progress.load(); }

        juce::StringArray getWarnings() const override
        {
            juce::StringArray warnings;

            // The reader's own notes come first, then the base class's count of non-finite
            // samples.
            for (const auto& warning : reader->warnings())
                warnings.add (juce::String::fromUTF8 (warning.c_str()));

            warnings.addArray (AudioInput::getWarnings());
            return warnings;
        }

    protected:
        int readFrames (juce::AudioBuffer<float>& block, int numFrames) override
        {
            int done = 0;

            while (done < numFrames)
            {
                // For mono both pointers name channel 0, because numChannels - 1 is 0; open()
                // admits only one or two channels, so two entries cover every case. Offsetting by
                // done makes each pass append after what earlier passes wrote.
                float* channels[2] { block.getWritePointer (0, done), block.getWritePointer (numChannels - 1, done) };
                // A read may return fewer frames than asked, so the loop continues until the block
                // is full or a read returns 0.
                const auto got = reader->read (channels, numFrames - done);

                if (got == 0)
                    break;

                done += got;
            }

            progress = reader->progress();
            return done;
        }

    private:
        std::unique_ptr<audiofiles::SampleReader> reader;
        std::atomic<double> progress { 0.0 };
    };

    class MemoryInput final : public AudioInput
    {
    public:
        // Stores a reference, not a copy, so the caller's buffer must outlive this input.
        MemoryInput (const juce::AudioBuffer<float>& audioToUse, double rate) : audio (audioToUse)
        {
            sampleRate = rate;
            numChannels = audio.getNumChannels();
            declaredLength = audio.getNumSamples();
        }

        double getProgress() const override
        {
            // An empty buffer reports itself as complete rather than dividing by zero.
            return declaredLength > 0 ? (double) getFramesRead() / (double) declaredLength : 1.0;
        }

    protected:
        int readFrames (juce::AudioBuffer<float>& block, int numFrames) override
        {
            // Clamps to the frames left. Example: a 1000-frame buffer with 900 frames read and a
            // request of 512 copies 100 frames; because 100 < 512, read() marks the end.
            numFrames = (int) std::min<juce::int64> (numFrames, declaredLength - getFramesRead());

            for (int ch = 0; ch < numChannels; ++ch)
                block.copyFrom (ch, 0, audio, ch, (int) getFramesRead(), numFrames);

            return numFrames;
        }

    private:
        const juce::AudioBuffer<float>& audio;
    };
}

std::unique_ptr<AudioInput> AudioInput::open (const juce::File& file, juce::String& error)
{
    std::string why;
    auto reader = audiofiles::SampleReader::open (file.getFullPathName().toStdString(), why);

    if (reader == nullptr)
    {
        error = juce::String::fromUTF8 (why.c_str());
        return nullptr;
    }

    // Checked before a FileInput exists, because its readFrames relies on there being one or two
    // channels.
    if (reader->numChannels() < 1 || reader->numChannels() > 2)
    {
        error = file.getFileName() + " has " + juce::String (reader->numChannels()) + " channels; only mono and stereo are supported";
        return nullptr;
    }

    // Written as a negation so that a NaN rate, which fails both comparisons, is rejected too.
    if (! (reader->sampleRate() >= lowestRate && reader->sampleRate() <= highestRate))
    {
        error = "cannot read " + file.getFullPathName() + ": a sample rate of " + juce::String (reader->sampleRate())
                + " Hz (8 to 768 kHz are supported)";
        return nullptr;
    }

    return std::make_unique<FileInput> (std::move (reader));
}

std::unique_ptr<AudioInput> AudioInput::fromBuffer (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    return std::make_unique<MemoryInput> (audio, sampleRate);
}

int AudioInput::read (juce::AudioBuffer<float>& block, int numFrames)
{
    // Once the stream has ended, it stays ended, even if the subclass could produce more.
    if (ended)
        return 0;

    numFrames = std::min (numFrames, block.getNumSamples());

    const auto got = numFrames > 0 ? readFrames (block, numFrames) : 0;
    framesRead += got;
    // A short block ends the stream, and so does a request for zero or fewer frames.
    ended = got < numFrames || numFrames <= 0;

    // The plug-in would pass them on, or lose its block to them: silence
    // instead, counted. Without a branch, so the compiler vectorises it.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* x = block.getWritePointer (ch);
        int bad = 0;

        for (int i = 0; i < got; ++i)
        {
            // NaN fails the comparison and an infinity exceeds the largest float, so both count as
            // not finite.
            const auto finite = std::abs (x[i]) <= std::numeric_limits<float>::max();
            bad += finite ? 0 : 1;
            x[i] = finite ? x[i] : 0.0f;
        }

        nonFinite += bad;
    }

    return got;
}

juce::StringArray AudioInput::getWarnings() const
{
    if (nonFinite == 0)
        return {};

    // One sample gives "1 sample was …"; three give "3 samples were …".
    return { juce::String (nonFinite) + " sample" + (nonFinite == 1 ? " was" : "s were")
             + " not a number (NaN) or infinite; read as silence" };
}

bool AudioInput::wasTruncated() const noexcept
{
    // Only a header that declares a length (not -1) can make the stream count as truncated, and
    // only after the end of the stream is reached.
    return ended && declaredLength >= 0 && framesRead < declaredLength;
}

juce::String formatDuration (double seconds)
{
    if (seconds < 60.0)
        return juce::String (seconds, 1) + " s";

    const auto whole = (juce::int64) seconds;
    const auto hours = whole / 3600, minutes = (whole / 60) % 60;
    // This is the seconds within the current minute, fraction kept. Example: 3723.5 gives whole
    // 3723, hours 1, minutes 2, rest 3.5, so the result is "1:02:03.5".
    const auto rest = seconds - (double) (whole - whole % 60);
    // Pads the seconds to two digits before the decimal point, so 3.5 becomes "03.5".
    const auto secondsText = (rest < 10.0 ? "0" : "") + juce::String (rest, 1);

    return hours > 0 ? juce::String (hours) + ":" + juce::String (minutes).paddedLeft ('0', 2) + ":" + secondsText
                     : juce::String (minutes) + ":" + secondsText;
}
