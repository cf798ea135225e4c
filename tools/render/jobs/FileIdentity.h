#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

/** Which file a path leads to, as the system resolves it: an existing file
    by its device and inode after following links (so a link, a second
    spelling or a bind mount of a folder is the same file); one not there yet
    by its deepest existing folder and the names below it.
*/
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    std::string below; ///< the names below the folder for a file not there yet; empty when it exists

    bool operator== (const FileIdentity& other) const noexcept
    {
        return device == other.device && inode == other.inode && below == other.below;
    }

    bool operator<(const FileIdentity& other) const noexcept
    {
        return std::tie (device, inode, below) < std::tie (other.device, other.inode, other.below);
    }

    /** Nothing when not even the root can be reached (then nothing can be written there either). */
    static std::optional<FileIdentity> of (const juce::File& file);
};

/** A typed name as the system resolves it, from the current folder: its
    folder through realpath (links and ".." as the kernel follows them, not
    as names), its last name as typed, so a link given as an input keeps its
    name. A name whose folder does not exist is kept as it is, for the
    "no such folder" that follows.
*/
juce::File resolveAsSystem (const juce::String& typed);

/** A file the tool reads or writes, with what to call it in a message. */
struct NamedFile
{
    juce::String role; ///< "the input", "the --spectrum picture"
    juce::File file;
};

/** Compares every output with every input and with every other output by
    identity, before anything is written. Returns an empty string, or a
    message naming both paths of the first clash.
*/
juce::String findClash (const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs);
