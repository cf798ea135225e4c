#pragma once

#include "ByteOrder.h"
#include "PcmLayout.h"

namespace audiofiles
{
    /** What a chunk's visitor tells the walk to do next. */
    enum class ChunkStep
    {
        next,
        stop, ///< the rest of the file is this chunk's
        fail ///< the visitor has set the error
    };

    /** Walks the chunks of a RIFF or IFF file after its 12-byte header, in
        order: visit (header, body, size) gets each chunk's 8-byte header, the
        offset of its body and the size its header declares, which the visitor
        may replace (RF64's sizes live elsewhere). An odd size is followed by
        a pad byte. The walk ends with the last chunk that starts in the file,
        whose body may be cut short, and gives up after maxChunks. False when
        it gives up or the visitor fails.
    */
    template <typename Visit>
    bool walkChunks (const SourceFile& file, bool bigEndian, Visit&& visit, std::string& error)
    {
        const auto size = file.size();
        std::int64_t position = 12;

        for (int chunks = 0; position + 8 <= size; ++chunks)
        {
            if (chunks == maxChunks)
            {
                error = "it holds more than " + std::to_string (maxChunks) + " chunks (a damaged file?)";
                return false;
            }

            std::uint8_t header[8];

            if (! file.readExactly (position, header, sizeof header))
                break;

            const auto body = position + 8;
            std::uint64_t chunkSize = bigEndian ? bigEndian32 (header + 4) : littleEndian32 (header + 4);
            const auto step = visit ((const std::uint8_t*) header, body, chunkSize);

            if (step == ChunkStep::fail)
                return false;

            if (step == ChunkStep::stop)
                break;

            const auto next = (std::uint64_t) body + chunkSize + (chunkSize & 1);

            if (next > (std::uint64_t) size)
                break; // the last chunk; it may be cut short

            position = (std::int64_t) next;
        }

        return true;
    }
}
