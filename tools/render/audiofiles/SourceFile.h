#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace audiofiles
{
    /** An input file opened for reading by position, refused unless it is a
        regular file: a FIFO, a device or a folder has no size to check a
        header against (and opening a FIFO for reading would wait for a
        writer). The name reaches the system as the bytes given.
    */
    class SourceFile
    {
    public:
        SourceFile() = default;
        ~SourceFile();

        SourceFile (const SourceFile&) = delete;
        SourceFile& operator= (const SourceFile&) = delete;

        /** False with a message when the file cannot be read as one. */
        bool open (const std::string& path, std::string& error);

        /** The file's size in bytes when it was opened. */
        std::int64_t size() const noexcept { return bytes; }

        /** Reads up to count bytes from offset; fewer only at the end of the
            file or on an error (then -1).
        */
        std::int64_t readAt (std::int64_t offset, void* destination, std::size_t count) const noexcept;

        /** Reads exactly count bytes from offset, or returns false. */
        bool readExactly (std::int64_t offset, void* destination, std::size_t count) const noexcept
        {
            return readAt (offset, destination, count) == (std::int64_t) count;
        }

    private:
        int descriptor = -1;
        std::int64_t bytes = 0;
    };
}
