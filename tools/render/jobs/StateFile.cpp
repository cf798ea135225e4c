/*
 * Reads a saved plug-in state named on the command line into memory and accepts it only if it
 * passes the format check chosen by the bundle's extension. The file is opened without blocking,
 * checked through its descriptor to be a regular file, and read up to one byte past
 * statecheck::largestState, so an oversized file is caught whatever size it reports. An empty
 * file, an oversized one or one the checker rejects gives false with a message that starts with
 * the path. A rejected state can also get a hint naming the bundle type its guessed kind belongs
 * to.
 */
#include "StateFile.h"

#include "StateCheck.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool loadStateFile (const juce::File& file, const juce::File& bundle, juce::MemoryBlock& state, juce::String& error)
{
    const auto name = file.getFullPathName();
    // Every failure goes through this, so each message names the path given with --state. It
    // returns false, so callers can return its result directly.
    const auto refuse = [&] (const juce::String& reason)
    {
        error = "--state " + name + ": " + reason;
        return false;
    };

    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer before it could be refused.
    const auto descriptor = ::open (name.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (descriptor < 0)
        return refuse (errno == ENOENT ? juce::String ("no such file") : juce::String (std::strerror (errno)));

    // Closes the descriptor on every return below, including the successful one.
    const juce::ScopeGuard close { [descriptor]
                                   { ::close (descriptor); } };
    struct stat status
    {
    };

    // fstat on the open descriptor checks the same file that gets read, not whatever the path
    // names by then.
    if (::fstat (descriptor, &status) != 0)
        return refuse (std::strerror (errno));

    if (! S_ISREG (status.st_mode))
        return refuse ("not a regular file (a device, pipe or folder is not a saved state)");

    // Read to the bound whatever the size says: a file can grow, or report 0.
    state.setSize (statecheck::largestState + 1);
    size_t got = 0;

    // Loops because read may return fewer bytes than asked. The buffer holds largestState + 1
    // bytes, so filling it completely means the file is too large.
    while (got < state.getSize())
    {
        const auto n = ::read (descriptor, static_cast<char*> (state.getData()) + got, state.getSize() - got);

        // EAGAIN can come from the O_NONBLOCK flag. Both it and an interrupted call are retried.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;

        if (n < 0)
            return refuse (std::strerror (errno));

        if (n == 0)
            break;

        got += (size_t) n;
    }

    // got can only exceed the bound when the whole largestState + 1 buffer was filled.
    if (got > statecheck::largestState)
        return refuse ("larger than 1 MB, far more than a saved state");

    if (got == 0)
        return refuse ("the file is empty");

    // Shrinks the block to the bytes actually read, which is what the checkers and the caller then
    // see.
    state.setSize (got);
    const auto isLv2 = bundle.hasFileExtension (".lv2");
    const auto isClap = bundle.hasFileExtension (".clap");
    // A .lv2 bundle selects the LV2 checker, .clap the CLAP one, and any other extension the VST3
    // one. An empty string from the checker means the state is accepted.
    const auto problem = isLv2    ? statecheck::checkLv2State (state.getData(), got, GLIMRA_LV2_URI)
                         : isClap ? statecheck::checkClapState (state.getData(), got)
                                  : statecheck::checkVst3State (state.getData(), got);

    if (problem.empty())
        return true;

    const auto kind = statecheck::guessKind (state.getData(), got);
    const juce::String wanted = isLv2 ? "an LV2 state" : isClap ? "a CLAP state"
                                                                : "a VST3 state";
    juce::String reason = "not " + wanted + " of QEL GLIMRA: " + juce::String::fromUTF8 (problem.c_str());

    // The hint is added only when a kind was guessed and it does not start with the wanted phrase.
    // For instance, a kind naming CLAP when a VST3 state was wanted points to the .clap file.
    if (! kind.empty() && kind.rfind (wanted.toStdString(), 0) != 0)
        reason << " (it looks like " << kind << "; load it through the "
               << (kind.find ("LV2") != std::string::npos    ? ".lv2 bundle"
                   : kind.find ("CLAP") != std::string::npos ? ".clap file"
                                                             : ".vst3 bundle")
               << ")";

    return refuse (reason);
}
