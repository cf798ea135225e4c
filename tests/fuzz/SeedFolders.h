#pragma once

// For a fuzz target's LLVMFuzzerInitialize: the corpus folders named on the
// command line that are still empty get the target's seeds, so a first run
// starts from valid files rather than from nothing.

#include <cstdlib>
#include <string>
#include <sys/stat.h>

template <typename WriteSeeds>
void seedEmptyCorpusFolders (int argc, char** argv, WriteSeeds&& writeSeeds)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        struct stat status
        {
        };

        if (arg.empty() || arg[0] == '-' || stat (arg.c_str(), &status) != 0 || ! S_ISDIR (status.st_mode))
            continue;

        if (std::system (("[ -z \"$(ls -A '" + arg + "')\" ]").c_str()) == 0)
            writeSeeds (arg);
    }
}
