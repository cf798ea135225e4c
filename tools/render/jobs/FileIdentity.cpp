/*
 * Works out which file a path leads to, for comparing paths by what the system reaches rather than
 * by spelling. FileIdentity::of uses stat for a path that exists and otherwise climbs to the
 * nearest folder that exists, keeping the missing names. resolveAsSystem turns a typed name into
 * an absolute path through realpath. findClash puts the identities of inputs and outputs in maps
 * to find an output that would overwrite an input or another output.
 */
#include "FileIdentity.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <sys/stat.h>

// Example: for /out/a/b.wav where only /out exists, the stats of /out/a/b.wav and /out/a fail, and
// the result is /out's device and inode with below set to "a/b.wav".
std::optional<FileIdentity> FileIdentity::of (const juce::File& file)
{
    std::string path = file.getFullPathName().toStdString();
    std::string below;

    for (;;)
    {
        struct stat status
        {
        };

        if (::stat (path.c_str(), &status) == 0)
            return FileIdentity { status.st_dev, status.st_ino, below };

        const auto slash = path.find_last_of ('/');

        // A relative path with no slash left, or a root that cannot be reached with stat, gives no
        // identity.
        if (slash == std::string::npos || path == "/")
            return std::nullopt;

        const auto name = path.substr (slash + 1);
        below = below.empty() ? name : name + "/" + below;
        // Cutting at a slash at position 0 leaves the root "/" rather than an empty path.
        path = slash == 0 ? "/" : path.substr (0, slash);
    }
}

juce::File resolveAsSystem (const juce::String& typed)
{
    const auto text = typed.toStdString();
    const auto fallback = juce::File::getCurrentWorkingDirectory().getChildFile (typed);
    char resolved[PATH_MAX];

    struct stat status
    {
    };

    // A folder (a batch's input or output) is taken whole.
    if (::stat (text.c_str(), &status) == 0 && S_ISDIR (status.st_mode))
        return ::realpath (text.c_str(), resolved) != nullptr ? juce::File (juce::String::fromUTF8 (resolved)) : fallback;

    const auto slash = text.find_last_of ('/');
    // "x.wav" gives the folder "." and "/x.wav" gives "/"; in every other case the folder is
    // everything before the last slash.
    const auto folder = slash == std::string::npos ? std::string (".") : slash == 0 ? std::string ("/")
                                                                                    : text.substr (0, slash);
    const auto name = slash == std::string::npos ? text : text.substr (slash + 1);

    // A trailing slash, ".", ".." or a folder that realpath cannot resolve all fall back to the
    // name as typed, taken from the current folder.
    if (name.empty() || name == "." || name == ".." || ::realpath (folder.c_str(), resolved) == nullptr)
        return fallback;

    const std::string parent (resolved);
    // The root already ends in a slash, so no second one is added there.
    return juce::File (juce::String::fromUTF8 ((parent == "/" ? parent : parent + "/").c_str()) + juce::String::fromUTF8 (name.c_str()));
}

juce::String findClash (const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs)
{
    // For inputs that share an identity, the first one listed is kept and is the one named in any
    // message.
    std::map<FileIdentity, const NamedFile*> read;

    for (const auto& input : inputs)
        if (const auto identity = FileIdentity::of (input.file))
            read.emplace (*identity, &input);

    std::map<FileIdentity, const NamedFile*> written;

    for (const auto& output : outputs)
    {
        const auto identity = FileIdentity::of (output.file);

        if (! identity.has_value())
            continue; // unreachable: writing it fails by itself, before anything else is written

        if (const auto input = read.find (*identity); input != read.end())
            return output.role + " " + output.file.getFullPathName() + " would overwrite " + input->second->role + " "
                   + input->second->file.getFullPathName();

        if (const auto other = written.find (*identity); other != written.end())
            return other->second->role + " " + other->second->file.getFullPathName() + " and " + output.role + " "
                   + output.file.getFullPathName() + " are the same file";

        // Outputs are recorded in order, so the first of two clashing outputs is named first.
        written.emplace (*identity, &output);
    }

    return {};
}
