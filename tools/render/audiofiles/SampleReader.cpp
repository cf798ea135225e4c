#include "SampleReader.h"

#include "ByteOrder.h"
#include "FlacReader.h"
#include "PcmReader.h"

namespace audiofiles
{
    std::unique_ptr<SampleReader> SampleReader::open (const std::string& path, std::string& error)
    {
        auto file = std::make_unique<SourceFile>();

        if (! file->open (path, error))
            return nullptr;

        std::uint8_t magic[4] {};
        const auto fail = [&] (const std::string& why) -> std::unique_ptr<SampleReader>
        {
            error = "cannot read " + path + ": " + why;
            return nullptr;
        };

        if (! file->readExactly (0, magic, sizeof magic))
            return fail (file->size() == 0 ? "the file is empty" : "not a WAV, AIFF or FLAC file");

        if (isChunk (magic, "fLaC"))
        {
            auto reader = std::make_unique<FlacReader> (std::move (file));
            std::string why;

            if (! reader->start (why))
                return fail (why);

            return reader;
        }

        PcmLayout layout;
        std::string why;

        if (isChunk (magic, "RIFF") || isChunk (magic, "RF64") || isChunk (magic, "BW64"))
        {
            if (! parseWav (*file, layout, why))
                return fail (why);
        }
        else if (isChunk (magic, "FORM"))
        {
            if (! parseAiff (*file, layout, why))
                return fail (why);
        }
        else if (isChunk (magic, "riff"))
        {
            return fail ("a Wave64 (W64) file, which it does not read; convert it to WAV or RF64");
        }
        else
        {
            return fail ("not a WAV, AIFF or FLAC file");
        }

        return std::make_unique<PcmReader> (std::move (file), layout);
    }
}
