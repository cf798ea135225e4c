#pragma once

#include "PcmLayout.h"
#include "SampleReader.h"

#include <memory>

namespace audiofiles
{
    /** The samples of a WAV or AIFF file, where its layout says they are,
        converted to float as JUCE's readers convert them (the integer over
        2^(bits - 1), exactly), so renders match those of earlier versions.
    */
    class PcmReader final : public SampleReader
    {
    public:
        PcmReader (std::unique_ptr<SourceFile>, const PcmLayout&);

        int read (float* const* destination, int maxFrames) override;
        double progress() const noexcept override;

        using Converter = void (*) (const std::uint8_t* in, float* const* out, int frames, int numChannels);

    private:
        /** The block buffer, whatever the file declares (one frame if a frame is larger). */
        static constexpr int bufferBytes = 1 << 17;

        std::unique_ptr<SourceFile> file;
        PcmLayout layout;
        Converter convert;
        std::int64_t position, end;
        std::vector<std::uint8_t> bytes;
    };
}
