#include "Interruption.h"

#include <csignal>
#include <unistd.h>

namespace
{
    volatile std::sig_atomic_t received = 0;

    extern "C" void onSignal (int number)
    {
        if (received != 0)
            _exit (128 + number);

        received = number;
    }
}

namespace interruption
{
    void install()
    {
        struct sigaction action
        {
        };
        action.sa_handler = onSignal;
        sigemptyset (&action.sa_mask);
        sigaction (SIGINT, &action, nullptr);
        sigaction (SIGTERM, &action, nullptr);

        // Beyond a file-size limit a write then fails like one to a full disk,
        // and is reported, instead of ending the program.
        std::signal (SIGXFSZ, SIG_IGN);
    }

    bool requested() noexcept { return received != 0; }
    int signal() noexcept { return (int) received; }
}
