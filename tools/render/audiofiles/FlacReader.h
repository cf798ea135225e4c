#pragma once

#include "SampleReader.h"
#include "SourceFile.h"

#include <FLAC/stream_decoder.h>

#include <memory>

namespace audiofiles
{
    /** A FLAC stream through libFLAC, which steps over every metadata block
        but STREAMINFO unread. The audio is every frame that decodes, however
        many STREAMINFO declares.
    */
    class FlacReader final : public SampleReader
    {
    public:
        explicit FlacReader (std::unique_ptr<SourceFile>);
        ~FlacReader() override;

        /** Reads the metadata; false with a message when the stream is unusable. */
        bool start (std::string& error);

        int read (float* const* destination, int maxFrames) override;
        double progress() const noexcept override;

    private:
        static FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte[], size_t*, void*);
        static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata*, void*);
        static FLAC__StreamDecoderWriteStatus writeFrame (const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[], void*);
        static void damage (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*);

        void finish();
        static bool isSilent (const FLAC__int32* const buffer[], int channels, int frames);

        std::unique_ptr<SourceFile> file;
        FLAC__StreamDecoder* decoder = nullptr;
        std::int64_t position = 0, framesOut = 0, framesDecoded = 0;
        std::vector<std::vector<float>> pending;
        int pendingStart = 0, pendingEnd = 0, damagedFrames = 0;
        std::int64_t damageReports = 0, lastBlockSize = 0; ///< since the last frame
        std::int64_t framesThisCall = 0, reportsThisCall = 0, silenceThisCall = 0; ///< in one call to libFLAC
        bool haveStreamInfo = false, failed = false, finished = false, damagedSinceLastFrame = false;
    };
}
