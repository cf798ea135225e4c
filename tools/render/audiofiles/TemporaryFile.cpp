/*
 * Writes a result to a uniquely named hidden file beside the target, then renames it over the
 * target in one step. The file holds an exclusive flock from its creation until it is closed.
 * removeStaleTemporaries, run once per folder in each process, deletes only files of matching name
 * whose lock is free. remove() and the destructor unlink an unfinished file.
 */
#include "TemporaryFile.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    const juce::String prefix = ".glimra-", suffix = ".partial";
    constexpr int uniqueLength = 6; // mkstemp's XXXXXX

    // Compares the device and inode of the open file with those of what the path names now,
    // without following a symlink; the result is false if the name was removed or replaced in
    // between.
    bool sameFile (int descriptor, const std::string& path)
    {
        struct stat opened
        {
        }, named {};

        return ::fstat (descriptor, &opened) == 0 && ::lstat (path.c_str(), &named) == 0 && opened.st_dev == named.st_dev
               && opened.st_ino == named.st_ino;
    }

    // Returns true only the first time a folder's full path is seen in this process; the mutex
    // guards the shared set.
    bool firstVisit (const juce::File& folder)
    {
        static std::mutex mutex;
        static std::set<juce::String> visited;
        const std::lock_guard lock (mutex);
        return visited.insert (folder.getFullPathName()).second;
    }
}

// Matches only the prefix, six letters or digits and the suffix, the shape the pattern in create()
// takes once mkostemps fills its X's.
bool isTemporaryName (const juce::String& name)
{
    if (name.length() != prefix.length() + uniqueLength + suffix.length() || ! name.startsWith (prefix) || ! name.endsWith (suffix))
        return false;

    return name.substring (prefix.length(), prefix.length() + uniqueLength)
        .containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

void removeStaleTemporaries (const juce::File& folder)
{
    if (! firstVisit (folder))
        return;

    auto* directory = ::opendir (folder.getFullPathName().toRawUTF8());

    if (directory == nullptr)
        return;

    while (const auto* entry = ::readdir (directory))
    {
        if (! isTemporaryName (juce::String::fromUTF8 (entry->d_name)))
            continue;

        // Only a regular file whose lock nobody holds: a render still writing keeps it locked.
        const auto path = folder.getChildFile (juce::String::fromUTF8 (entry->d_name)).getFullPathName().toStdString();
        // O_NOFOLLOW refuses a symlink with such a name, and O_NONBLOCK keeps a FIFO from holding
        // up the open.
        const auto descriptor = ::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

        if (descriptor < 0)
            continue;

        struct stat status
        {
        };

        // sameFile is checked last, so a name replaced after the open is not unlinked; closing
        // below releases any lock taken.
        if (::fstat (descriptor, &status) == 0 && S_ISREG (status.st_mode) && ::flock (descriptor, LOCK_EX | LOCK_NB) == 0
            && sameFile (descriptor, path))
            ::unlink (path.c_str());

        ::close (descriptor);
    }

    ::closedir (directory);
}

TemporaryFile::~TemporaryFile()
{
    remove();
}

void TemporaryFile::remove()
{
    if (descriptor < 0)
        return;

    ::unlink (file.getFullPathName().toRawUTF8());
    ::close (descriptor);
    descriptor = -1;
}

bool TemporaryFile::create (const juce::File& target, juce::String& error)
{
    remove();
    const auto folder = target.getParentDirectory();

    removeStaleTemporaries (folder);

    // A clean-up in another run may take the new file between its creation
    // and its lock; then it is gone (or not ours), and another name is tried.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        // The pattern is rebuilt on each attempt because mkostemps writes the six X's into it; the
        // suffix length tells it where they end.
        auto pattern = folder.getChildFile (prefix + "XXXXXX" + suffix).getFullPathName().toStdString();
        const auto created = ::mkostemps (pattern.data(), (int) suffix.length(), O_CLOEXEC);

        if (created < 0)
        {
            error = "cannot write " + target.getFullPathName() + ": " + juce::String (std::strerror (errno));
            return false;
        }

        if (::flock (created, LOCK_EX | LOCK_NB) == 0 && sameFile (created, pattern))
        {
            descriptor = created;
            file = juce::File (juce::String::fromUTF8 (pattern.c_str()));
            return true;
        }

        ::close (created);
    }

    error = "cannot write " + target.getFullPathName() + ": no temporary file could be made beside it";
    return false;
}

// Loops over short writes and retries on EINTR; a write of 0 bytes counts as a failure rather than
// being retried forever.
bool TemporaryFile::write (const void* data, size_t size) const
{
    for (size_t done = 0; done < size;)
    {
        const auto written = ::write (descriptor, static_cast<const char*> (data) + done, size - done);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        done += (size_t) written;
    }

    return true;
}

// With flushToDisk, fsync comes before the rename, so the data is on disk before the target's name
// points at it; any failure removes the temporary file.
bool TemporaryFile::moveTo (const juce::File& target, juce::String& error, bool flushToDisk)
{
    // rename() replaces the target in one step; JUCE's moveFileTo deletes it first.
    if (descriptor < 0 || (flushToDisk && ::fsync (descriptor) != 0)
        || ::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        error = "cannot write " + target.getFullPathName() + ": " + juce::String (std::strerror (errno));
        remove();
        return false;
    }

    ::close (descriptor);
    // Once descriptor is -1, the destructor's remove() no longer unlinks the old name.
    descriptor = -1;
    return true;
}

int TemporaryFile::duplicateDescriptor() const
{
    return ::fcntl (descriptor, F_DUPFD_CLOEXEC, 0);
}
