#include "AudioInput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/stream_decoder.h>

namespace
{
    constexpr double lowestRate = 8000.0, highestRate = 768000.0;

    /** Passes reads through and counts the bytes asked for and the bytes that
        came, so a reader's silent zero-filling past the end of a file shows.
    */
    class CountingStream final : public juce::InputStream
    {
    public:
        explicit CountingStream (std::unique_ptr<juce::InputStream> sourceToUse) : source (std::move (sourceToUse)) {}

        juce::int64 getTotalLength() override { return source->getTotalLength(); }
        bool isExhausted() override { return source->isExhausted(); }
        juce::int64 getPosition() override { return source->getPosition(); }
        bool setPosition (juce::int64 position) override { return source->setPosition (position); }

        int read (void* destBuffer, int maxBytesToRead) override
        {
            const auto got = source->read (destBuffer, maxBytesToRead);
            requested += std::max (0, maxBytesToRead);
            delivered += std::max (0, got);
            return got;
        }

        juce::int64 requested = 0, delivered = 0;

    private:
        std::unique_ptr<juce::InputStream> source;
    };

    /** WAV and AIFF through JUCE's readers, each block checked against the bytes really read. */
    class PcmInput final : public AudioInput
    {
    public:
        PcmInput (std::unique_ptr<juce::AudioFormatReader> readerToUse, CountingStream& streamToUse)
            : reader (std::move (readerToUse)), stream (streamToUse)
        {
            sampleRate = reader->sampleRate;
            numChannels = (int) reader->numChannels;
            declaredLength = reader->lengthInSamples;
            totalBytes = std::max<juce::int64> (1, stream.getTotalLength());
        }

        double getProgress() const override { return juce::jlimit (0.0, 1.0, (double) position / (double) totalBytes); }

    protected:
        int readFrames (juce::AudioBuffer<float>& block, int numFrames) override
        {
            stream.requested = stream.delivered = 0;

            if (! reader->read (&block, 0, numFrames, getFramesRead(), true, true))
                return 0;

            position = stream.getPosition();

            // The reader asks for whole frames and pads a short read with zeros.
            if (stream.requested == 0)
                return 0;

            if (stream.delivered >= stream.requested)
                return numFrames;

            return (int) ((juce::int64) numFrames * stream.delivered / stream.requested);
        }

    private:
        std::unique_ptr<juce::AudioFormatReader> reader;
        CountingStream& stream;
        juce::int64 totalBytes = 1;
        std::atomic<juce::int64> position { 0 };
    };

    /** FLAC through libFLAC directly, so the end of the stream is the end of
        the frames really decoded, whatever the header says.
    */
    class FlacInput final : public AudioInput
    {
    public:
        FlacInput (std::unique_ptr<juce::FileInputStream> streamToUse) : stream (std::move (streamToUse))
        {
            totalBytes = std::max<juce::int64> (1, stream->getTotalLength());
            decoder = FLAC__stream_decoder_new();
        }

        ~FlacInput() override
        {
            if (decoder != nullptr)
                FLAC__stream_decoder_delete (decoder);
        }

        /** Reads the metadata; false with a message when it is unusable. */
        bool start (juce::String& error)
        {
            if (decoder == nullptr
                || FLAC__stream_decoder_init_stream (decoder, readCallback, nullptr, nullptr, nullptr, nullptr,
                                                     writeCallback, metadataCallback, errorCallback, this)
                       != FLAC__STREAM_DECODER_INIT_STATUS_OK
                || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder)
                || ! haveStreamInfo)
            {
                error = "not a FLAC stream it can decode";
                return false;
            }

            return true;
        }

        double getProgress() const override { return juce::jlimit (0.0, 1.0, (double) position / (double) totalBytes); }

    protected:
        int readFrames (juce::AudioBuffer<float>& block, int numFrames) override
        {
            int done = 0;

            while (done < numFrames)
            {
                if (pendingStart == pendingEnd)
                {
                    pendingStart = pendingEnd = 0;

                    if (failed || FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM
                        || ! FLAC__stream_decoder_process_single (decoder))
                        break;

                    continue;
                }

                const auto count = std::min (numFrames - done, pendingEnd - pendingStart);

                for (int ch = 0; ch < numChannels; ++ch)
                    block.copyFrom (ch, done, pending, ch, pendingStart, count);

                pendingStart += count;
                done += count;
            }

            position = stream->getPosition();
            return done;
        }

    private:
        static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self)
        {
            auto& input = *static_cast<FlacInput*> (self);
            const auto got = input.stream->read (buffer, (int) std::min<size_t> (*bytes, 1 << 20));
            *bytes = (size_t) std::max (0, got);
            return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }

        static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self)
        {
            auto& input = *static_cast<FlacInput*> (self);

            if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || input.haveStreamInfo)
                return;

            const auto& info = metadata->data.stream_info;
            input.haveStreamInfo = true;
            input.sampleRate = info.sample_rate;
            input.numChannels = (int) info.channels;
            input.declaredLength = info.total_samples > 0 ? (juce::int64) info.total_samples : -1;
        }

        static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                             const FLAC__int32* const buffer[], void* self)
        {
            auto& input = *static_cast<FlacInput*> (self);
            const auto& header = frame->header;

            if ((int) header.channels != input.numChannels || header.bits_per_sample < 4 || header.bits_per_sample > 32)
            {
                input.failed = true;
                input.problem = "a FLAC frame does not match the stream's format; reading stopped there";
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }

            const auto frames = (int) header.blocksize;
            input.pending.setSize (input.numChannels, std::max (frames, input.pending.getNumSamples()), false, false, true);
            const auto scale = 1.0 / (double) (1u << (header.bits_per_sample - 1));

            for (int ch = 0; ch < input.numChannels; ++ch)
            {
                auto* out = input.pending.getWritePointer (ch);

                for (int i = 0; i < frames; ++i)
                    out[i] = (float) (buffer[ch][i] * scale);
            }

            input.pendingStart = 0;
            input.pendingEnd = frames;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self)
        {
            auto& input = *static_cast<FlacInput*> (self);
            input.problem = juce::String (++input.damagedFrames) + " damaged FLAC frame(s) skipped";
        }

        std::unique_ptr<juce::FileInputStream> stream;
        FLAC__StreamDecoder* decoder = nullptr;
        juce::AudioBuffer<float> pending;
        int pendingStart = 0, pendingEnd = 0, damagedFrames = 0;
        bool haveStreamInfo = false, failed = false;
        juce::int64 totalBytes = 1;
        std::atomic<juce::int64> position { 0 };
    };

    class MemoryInput final : public AudioInput
    {
    public:
        MemoryInput (const juce::AudioBuffer<float>& audioToUse, double rate) : audio (audioToUse)
        {
            sampleRate = rate;
            numChannels = audio.getNumChannels();
            declaredLength = audio.getNumSamples();
        }

        double getProgress() const override
        {
            return declaredLength > 0 ? (double) getFramesRead() / (double) declaredLength : 1.0;
        }

    protected:
        int readFrames (juce::AudioBuffer<float>& block, int numFrames) override
        {
            for (int ch = 0; ch < numChannels; ++ch)
                block.copyFrom (ch, 0, audio, ch, (int) getFramesRead(), numFrames);

            return numFrames;
        }

    private:
        const juce::AudioBuffer<float>& audio;
    };

    bool startsWith (const juce::File& file, const char* magic)
    {
        char bytes[4] = {};
        juce::FileInputStream in (file);
        return in.openedOk() && in.read (bytes, 4) == 4 && std::memcmp (bytes, magic, 4) == 0;
    }

    std::unique_ptr<AudioInput> openPcm (const juce::File& file, juce::String& error)
    {
        auto fileStream = std::make_unique<juce::FileInputStream> (file);

        if (! fileStream->openedOk())
        {
            error = "cannot open " + file.getFullPathName() + ": " + fileStream->getStatus().getErrorMessage();
            return nullptr;
        }

        // JUCE's readers ask for one block at a time; a large buffer saves a system call for each.
        auto counting = std::make_unique<CountingStream> (std::make_unique<juce::BufferedInputStream> (fileStream.release(), 1 << 16, true));
        auto& stream = *counting;

        juce::AudioFormatManager formats;
        formats.registerFormat (new juce::WavAudioFormat(), true);
        formats.registerFormat (new juce::AiffAudioFormat(), false);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (counting)));

        if (reader == nullptr)
        {
            error = "cannot read " + file.getFullPathName() + ": not a WAV, AIFF or FLAC file it can open";
            return nullptr;
        }

        // JUCE's readers copy 8, 16, 24 and 32-bit samples; anything else is a damaged header.
        if (reader->numChannels >= 1 && reader->numChannels <= 2
            && ! juce::Array<unsigned int> { 8, 16, 24, 32 }.contains (reader->bitsPerSample))
        {
            error = "cannot read " + file.getFullPathName() + ": " + juce::String (reader->bitsPerSample)
                    + "-bit samples (a damaged header?)";
            return nullptr;
        }

        if (reader->lengthInSamples < 0)
        {
            error = "cannot read " + file.getFullPathName() + ": its header declares a negative length";
            return nullptr;
        }

        return std::make_unique<PcmInput> (std::move (reader), stream);
    }

    std::unique_ptr<AudioInput> openFlac (const juce::File& file, juce::String& error)
    {
        auto stream = std::make_unique<juce::FileInputStream> (file);

        if (! stream->openedOk())
        {
            error = "cannot open " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
            return nullptr;
        }

        auto input = std::make_unique<FlacInput> (std::move (stream));

        if (! input->start (error))
        {
            error = "cannot read " + file.getFullPathName() + ": " + error;
            return nullptr;
        }

        return input;
    }
}

std::unique_ptr<AudioInput> AudioInput::open (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "no such file: " + file.getFullPathName();
        return nullptr;
    }

    auto input = startsWith (file, "fLaC") ? openFlac (file, error) : openPcm (file, error);

    if (input == nullptr)
        return nullptr;

    if (input->numChannels < 1 || input->numChannels > 2)
    {
        error = file.getFileName() + " has " + juce::String (input->numChannels) + " channels; only mono and stereo are supported";
        return nullptr;
    }

    if (! (input->sampleRate >= lowestRate && input->sampleRate <= highestRate))
    {
        error = "cannot read " + file.getFullPathName() + ": a sample rate of " + juce::String (input->sampleRate)
                + " Hz (8 to 768 kHz are supported)";
        return nullptr;
    }

    return input;
}

std::unique_ptr<AudioInput> AudioInput::fromBuffer (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    return std::make_unique<MemoryInput> (audio, sampleRate);
}

int AudioInput::read (juce::AudioBuffer<float>& block, int numFrames)
{
    if (ended)
        return 0;

    numFrames = std::min (numFrames, block.getNumSamples());

    if (declaredLength >= 0)
        numFrames = (int) std::min<juce::int64> (numFrames, declaredLength - framesRead);

    const auto got = numFrames > 0 ? readFrames (block, numFrames) : 0;
    framesRead += got;
    ended = got < numFrames || numFrames <= 0;
    return got;
}

bool AudioInput::wasTruncated() const noexcept
{
    return ended && declaredLength >= 0 && framesRead < declaredLength;
}

juce::String formatDuration (double seconds)
{
    if (seconds < 60.0)
        return juce::String (seconds, 1) + " s";

    const auto whole = (juce::int64) seconds;
    const auto hours = whole / 3600, minutes = (whole / 60) % 60;
    const auto rest = seconds - (double) (whole - whole % 60);
    const auto secondsText = (rest < 10.0 ? "0" : "") + juce::String (rest, 1);

    return hours > 0 ? juce::String (hours) + ":" + juce::String (minutes).paddedLeft ('0', 2) + ":" + secondsText
                     : juce::String (minutes) + ":" + secondsText;
}
