#include "AudioFiles.h"

#include "OutputFormat.h"
#include "TemporaryFile.h"
#include "WavHeader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{
    /** The folder checks every safe write makes before it starts. */
    bool canWriteTo (const juce::File& target, juce::String& error)
    {
        if (target.isDirectory())
        {
            error = "cannot write " + target.getFullPathName() + ": it is a folder";
            return false;
        }

        if (! target.getParentDirectory().isDirectory())
        {
            error = "cannot write " + target.getFullPathName() + ": no such folder";
            return false;
        }

        return true;
    }

    /** A file written through stdio with a large buffer. It remembers any
        write, seek or flush that failed (a full disk), which JUCE's writers do
        not all report, above all in the header they write when they close.
        Unlike juce::FileOutputStream it does not fsync on every flush: a
        killed process loses nothing that was written, and a batch of short
        files is not held up by the disk.
    */
    class CheckedFileStream final : public juce::OutputStream
    {
    public:
        CheckedFileStream (int descriptor, std::shared_ptr<std::atomic<bool>> failedFlag)
            : handle (descriptor >= 0 ? ::fdopen (descriptor, "wb") : nullptr), failed (std::move (failedFlag))
        {
            // glibc ignores the size unless it is given the buffer too.
            if (handle != nullptr)
                std::setvbuf (handle, buffer.get(), _IOFBF, bufferSize);
        }

        ~CheckedFileStream() override
        {
            if (handle != nullptr)
                check (std::fclose (handle) == 0);
        }

        bool openedOk() const noexcept { return handle != nullptr; }

        void flush() override { check (std::fflush (handle) == 0); }
        juce::int64 getPosition() override { return (juce::int64) ftello (handle); }
        bool setPosition (juce::int64 position) override { return check (fseeko (handle, (off_t) position, SEEK_SET) == 0); }

        bool write (const void* data, size_t bytes) override
        {
            return check (std::fwrite (data, 1, bytes, handle) == bytes);
        }

    private:
        bool check (bool ok)
        {
            if (! ok)
                *failed = true;

            return ok;
        }

        static constexpr size_t bufferSize = 1 << 16; // below malloc's mmap threshold, so a batch reuses it
        std::unique_ptr<char[]> buffer { new char[bufferSize] };
        std::FILE* handle;
        std::shared_ptr<std::atomic<bool>> failed;
    };

    std::unique_ptr<juce::AudioFormat> makeFormat (OutputFormat::Kind kind)
    {
        switch (kind)
        {
            case OutputFormat::wav: return std::make_unique<juce::WavAudioFormat>();
            case OutputFormat::aiff: return std::make_unique<juce::AiffAudioFormat>();
            case OutputFormat::flac: return std::make_unique<juce::FlacAudioFormat>();
        }

        return {};
    }
}

AudioOutput::AudioOutput() = default;

AudioOutput::~AudioOutput()
{
    // Not committed: nothing half-written stays behind (the temporary removes itself).
    writer.reset();
}

bool AudioOutput::isInteger() const noexcept
{
    const auto* format = OutputFormat::forFile (target);
    return ! (format != nullptr && format->floatAt32 && bits == 32);
}

bool AudioOutput::open (const juce::File& targetFile, double sampleRate, int numChannels, int requestedBits, juce::String& error,
                        Quantiser::Dither dither)
{
    target = targetFile;
    bits = OutputFormat::resolveBits (target, requestedBits, error);

    if (bits == 0 || ! canWriteTo (target, error))
        return false;

    const auto& format = *OutputFormat::forFile (target);
    temporary = std::make_unique<TemporaryFile>();

    if (! temporary->create (target, error))
        return false;

    streamFailed = std::make_shared<std::atomic<bool>> (false);
    auto stream = std::make_unique<CheckedFileStream> (temporary->duplicateDescriptor(), streamFailed);

    if (! stream->openedOk())
    {
        error = "cannot write " + target.getFullPathName() + ": " + juce::String (std::strerror (errno));
        temporary.reset();
        return false;
    }

    auto codec = makeFormat (format.kind);
    writer.reset (codec->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bits, {}, 0));

    if (writer == nullptr)
    {
        error = "cannot write a " + juce::String (bits) + "-bit " + format.name + " file at "
                + juce::String (sampleRate, 0) + " Hz";
        stream.reset();
        temporary.reset();
        return false;
    }

    stream.release(); // the writer owns it now
    patchFloatHeader = format.kind == OutputFormat::wav && bits == 32;

    if (isInteger())
    {
        quantiser.emplace (bits, numChannels, dither);
        integers.assign ((size_t) numChannels, {});
    }

    return true;
}

bool AudioOutput::write (const juce::AudioBuffer<float>& block, int numFrames, juce::String& error)
{
    if (writer != nullptr && ! *streamFailed)
    {
        if (! quantiser.has_value())
        {
            if (writer->writeFromAudioSampleBuffer (block, 0, numFrames) && ! *streamFailed)
                return true;
        }
        else
        {
            // JUCE's writers would truncate: the samples arrive as the file's integers.
            // One null-terminated list of channels, as JUCE's writers take them.
            std::vector<const int*> channels (integers.size() + 1, nullptr);

            for (size_t ch = 0; ch < integers.size(); ++ch)
            {
                auto& out = integers[ch];
                out.resize ((size_t) numFrames);
                quantiser->quantise ((int) ch, block.getReadPointer ((int) ch), out.data(), numFrames);
                channels[ch] = out.data();
            }

            if (writer->write (channels.data(), numFrames) && ! *streamFailed)
                return true;
        }
    }

    error = "cannot write " + target.getFullPathName() + ": the disk refused the samples (full?)";
    return false;
}

bool AudioOutput::finish (juce::String& error)
{
    if (writer == nullptr || temporary == nullptr)
        return false;

    writer.reset(); // finishes the header and closes the stream

    if (*streamFailed || (patchFloatHeader && ! addFloatFormatExtension (temporary->getFile())))
    {
        temporary.reset();
        error = "cannot write " + target.getFullPathName() + ": the file could not be finished (disk full?)";
        return false;
    }

    return true;
}

bool AudioOutput::commit (juce::String& error)
{
    // Flushing each output to the disk would hold a batch of short files up
    // on it; a killed run loses nothing written, and the rename is atomic.
    return finish (error) && temporary->moveTo (target, error, false);
}

bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits,
                     juce::String& error, Quantiser::Dither dither)
{
    AudioOutput output;
    return output.open (file, sampleRate, audio.getNumChannels(), bits, error, dither)
           && output.write (audio, audio.getNumSamples(), error)
           && output.commit (error);
}

bool writeFileSafely (const juce::File& file, const juce::MemoryBlock& data, juce::String& error)
{
    if (! canWriteTo (file, error))
        return false;

    TemporaryFile temporary;

    if (! temporary.create (file, error))
        return false;

    if (! temporary.write (data.getData(), data.getSize()))
    {
        error = "cannot write " + file.getFullPathName() + ": " + juce::String (std::strerror (errno));
        return false;
    }

    return temporary.moveTo (file, error);
}
