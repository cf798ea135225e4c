#include "FlacReader.h"

#include <algorithm>

namespace audiofiles
{
    FlacReader::FlacReader (std::unique_ptr<SourceFile> fileToRead)
        : file (std::move (fileToRead)), decoder (FLAC__stream_decoder_new())
    {
    }

    FlacReader::~FlacReader()
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

    bool FlacReader::start (std::string& error)
    {
        if (decoder == nullptr
            || FLAC__stream_decoder_init_stream (decoder, readBytes, nullptr, nullptr, nullptr, nullptr, writeFrame, metadata, damage, this)
                   != FLAC__STREAM_DECODER_INIT_STATUS_OK
            || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder) || ! haveStreamInfo)
        {
            error = "not a FLAC stream it can decode";
            return false;
        }

        if (channels < 1 || channels > 8)
        {
            error = "its STREAMINFO declares " + std::to_string (channels) + " channels";
            return false;
        }

        pending.assign ((std::size_t) channels, {});
        return true;
    }

    int FlacReader::read (float* const* destination, int maxFrames)
    {
        if (finished)
            return 0; // the end stays the end, whatever the decoder would still find

        int done = 0;

        while (done < maxFrames)
        {
            if (pendingStart == pendingEnd)
            {
                pendingStart = pendingEnd = 0;

                // A call may decode no frame (it skipped damage); each one
                // consumes bytes, so the end of the stream is reached.
                framesThisCall = 0;
                reportsThisCall = 0;
                silenceThisCall = 0;

                if (failed || FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM
                    || ! FLAC__stream_decoder_process_single (decoder))
                {
                    finish();
                    break;
                }

                continue;
            }

            const auto count = std::min (maxFrames - done, pendingEnd - pendingStart);

            for (int ch = 0; ch < channels; ++ch)
                std::copy_n (pending[(std::size_t) ch].data() + pendingStart, count, destination[ch] + done);

            pendingStart += count;
            done += count;
            framesOut += count;
        }

        return done;
    }

    void FlacReader::finish()
    {
        if (finished)
            return;

        finished = true;
        const auto state = FLAC__stream_decoder_get_state (decoder);

        if (! failed && state != FLAC__STREAM_DECODER_END_OF_STREAM)
            notes.push_back (std::string ("decoding stopped before the end of the file (") + FLAC__StreamDecoderStateString[state] + ")");

        if (declared >= 0 && framesOut > declared)
            notes.push_back ("its STREAMINFO declares " + std::to_string (declared) + " frames but the stream holds "
                             + std::to_string (framesOut) + "; rendered them all");

        if (damagedFrames > 0)
            notes.push_back (std::to_string (damagedFrames) + " damaged stretch(es) of the FLAC stream read as silence of their own length"
                                                              ", the audio after each at its own time");
    }

    double FlacReader::progress() const noexcept
    {
        return file->size() > 0 ? std::clamp ((double) position / (double) file->size(), 0.0, 1.0) : 1.0;
    }

    FLAC__StreamDecoderReadStatus FlacReader::readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self)
    {
        auto& reader = *static_cast<FlacReader*> (self);
        const auto got = reader.file->readAt (reader.position, buffer, std::min<size_t> (*bytes, 1 << 16));

        if (got <= 0)
        {
            *bytes = 0;
            return got < 0 ? FLAC__STREAM_DECODER_READ_STATUS_ABORT : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }

        reader.position += got;
        *bytes = (size_t) got;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    void FlacReader::metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* self)
    {
        auto& reader = *static_cast<FlacReader*> (self);

        if (block->type != FLAC__METADATA_TYPE_STREAMINFO || reader.haveStreamInfo)
            return;

        const auto& info = block->data.stream_info;
        reader.haveStreamInfo = true;
        reader.rate = info.sample_rate;
        reader.channels = (int) info.channels;
        reader.declared = info.total_samples > 0 ? (std::int64_t) info.total_samples : -1;
    }

    bool FlacReader::isSilent (const FLAC__int32* const buffer[], int channels, int frames)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                if (buffer[ch][i] != 0)
                    return false;

        return true;
    }

    FLAC__StreamDecoderWriteStatus FlacReader::writeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                           const FLAC__int32* const buffer[], void* self)
    {
        auto& reader = *static_cast<FlacReader*> (self);
        const auto& header = frame->header;

        if ((int) header.channels != reader.channels || header.bits_per_sample < 4 || header.bits_per_sample > 32)
        {
            reader.failed = true;
            reader.notes.push_back ("a FLAC frame does not match the stream's format; reading stopped there");
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        // libFLAC may hand over more than one frame in one call: after damage
        // it hands over silence for each frame lost, up to where the next
        // frame says it belongs. That silence is kept for as many frames as
        // damage was reported in the call; beyond (a forged frame number,
        // with no damage at all) it is left out, so a few bytes cannot
        // claim hours of silence.
        const auto frames = (int) header.blocksize;
        const auto widest = std::max<std::int64_t> (frames, reader.lastBlockSize);

        if (++reader.framesThisCall > 1 && isSilent (buffer, reader.channels, frames))
        {
            if (reader.silenceThisCall + frames > reader.reportsThisCall * widest)
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;

            reader.silenceThisCall += frames;
        }

        // Each frame is added after what is still pending, never over it.
        auto kept = reader.pendingEnd - reader.pendingStart;

        for (auto& channel : reader.pending)
            std::copy (channel.begin() + reader.pendingStart, channel.begin() + reader.pendingEnd, channel.begin());

        reader.pendingStart = 0;
        reader.pendingEnd = kept;

        // A frame that a decoder drops for damage (libFLAC before 1.4 does)
        // leaves a gap before the next good one, which says where its first
        // sample belongs: silence of the lost length keeps what follows at
        // its own time. Only after damage, and no longer than the frames the
        // damage reports could have held, whatever a forged number claims.
        const auto at = (std::int64_t) header.number.sample_number;
        const auto longestGap = reader.damageReports * widest;
        const auto gap = at > reader.framesDecoded && at - reader.framesDecoded <= longestGap ? (int) (at - reader.framesDecoded) : 0;
        reader.damagedSinceLastFrame = false;
        reader.damageReports = 0;
        reader.lastBlockSize = header.blocksize;

        const auto scale = 1.0 / (double) (1u << (header.bits_per_sample - 1));

        for (int ch = 0; ch < reader.channels; ++ch)
        {
            auto& out = reader.pending[(std::size_t) ch];
            out.resize (std::max (out.size(), (std::size_t) (kept + gap + frames)));
            std::fill_n (out.begin() + kept, gap, 0.0f);

            for (int i = 0; i < frames; ++i)
                out[(std::size_t) (kept + gap + i)] = (float) (buffer[ch][i] * scale);
        }

        reader.pendingEnd = kept + gap + frames;
        reader.framesDecoded += gap + frames;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void FlacReader::damage (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self)
    {
        // One damaged stretch may be reported more than once (a lost sync,
        // then a bad CRC) before the next good frame: it counts once.
        auto& reader = *static_cast<FlacReader*> (self);

        if (! reader.damagedSinceLastFrame)
            ++reader.damagedFrames;

        reader.damagedSinceLastFrame = true;
        ++reader.damageReports;
        ++reader.reportsThisCall;
    }
}
