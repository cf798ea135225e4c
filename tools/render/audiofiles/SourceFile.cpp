/*
 * Wraps a read-only POSIX descriptor. open() refuses anything but a regular file and records its
 * size once. readAt() reads with pread, so it changes no shared file offset and reads can be
 * const.
 */
#include "SourceFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace audiofiles
{
    namespace
    {
        const char* kindOf (mode_t mode)
        {
            if (S_ISDIR (mode))
                return "a folder";
            if (S_ISFIFO (mode))
                return "a pipe (FIFO); save the stream to a file and render that";
            if (S_ISCHR (mode) || S_ISBLK (mode))
                return "a device";
            if (S_ISSOCK (mode))
                return "a socket";
            return "not a regular file";
        }
    }

    SourceFile::~SourceFile()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    bool SourceFile::open (const std::string& path, std::string& error)
    {
        // Without O_NONBLOCK, opening a FIFO would wait for a writer before
        // the check below could refuse it.
        descriptor = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);

        if (descriptor < 0)
        {
            // A missing file gets its own short message; other errors carry the system's text.
            error = errno == ENOENT ? "no such file: " + path : "cannot open " + path + ": " + std::strerror (errno);
            return false;
        }

        struct stat status
        {
        };

        // fstat on the descriptor checks the very file that was opened; after a failure the
        // descriptor stays open until the destructor closes it.
        if (::fstat (descriptor, &status) != 0)
        {
            error = "cannot read " + path + ": " + std::strerror (errno);
            return false;
        }

        if (! S_ISREG (status.st_mode))
        {
            error = "cannot read " + path + ": it is " + kindOf (status.st_mode);
            return false;
        }

        // The size stays as it is now, even if the file later grows or shrinks.
        bytes = (std::int64_t) status.st_size;
        ::posix_fadvise (descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
        return true;
    }

    std::int64_t SourceFile::readAt (std::int64_t offset, void* destination, std::size_t count) const noexcept
    {
        if (descriptor < 0 || offset < 0)
            return -1;

        auto* out = static_cast<char*> (destination);
        std::size_t done = 0;

        while (done < count)
        {
            // pread may return fewer bytes than asked, so the loop goes on until count is reached,
            // the file ends or an error occurs.
            const auto got = ::pread (descriptor, out + done, count - done, (off_t) (offset + (std::int64_t) done));

            if (got < 0 && errno == EINTR)
                continue;

            if (got < 0)
                return -1;

            // Zero means the end of the file, so fewer than count bytes come back.
            if (got == 0)
                break;

            done += (std::size_t) got;
        }

        return (std::int64_t) done;
    }
}
