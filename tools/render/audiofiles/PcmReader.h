#pragma once

#include "PcmLayout.h"
#include "SampleReader.h"

#include <memory>

namespace audiofiles
{
    /** The samples of a WAV or AIFF file, where its layout says they are,
        converted to float as JUCE's readers convert them (the integer over
        2^(bits - 1), exactly), so renders match those of earlier versions.
        The file is read ahead in large pieces, however small the blocks asked for.
    */
    class PcmReader final : public SampleReader
    {
    public:
        PcmReader (std::unique_ptr<SourceFile>, const PcmLayout&);

        int read (float* const* destination, int maxFrames) override;
        double progress() const noexcept override;

        using Converter = void (*) (const std::uint8_t* in, float* const* out, int frames, int numChannels);

    private:
        /** Reads the next buffer's worth of whole frames; false at the end. */
        bool refill();

        /** The bytes read ahead: about this many, whatever the file declares (one frame if a frame is larger). */
        static constexpr int bufferBytes = 1 << 17;

        /** Room past the buffer's end for a sample's four-byte load. */
        static constexpr int loadSlack = 4;

        std::unique_ptr<SourceFile> file;
        PcmLayout layout;
        Converter convert;
        std::int64_t position; ///< the next frame handed out
        std::int64_t fetched; ///< the end of what is in the buffer
        std::int64_t end;
        int capacity; ///< whole frames' bytes the buffer holds
        int filled = 0, used = 0;
        std::vector<std::uint8_t> bytes;
    };
}
