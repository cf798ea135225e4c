#pragma once

/** Ctrl-C (SIGINT) and SIGTERM ask the renders in progress to stop: each
    abandons its output (the temporary file is removed; nothing appears under
    the output's name) and the program exits with 128 + the signal. A second
    signal ends the program at once. SIGXFSZ is ignored, so a write beyond a
    file-size limit fails and is reported like one to a full disk.
*/
namespace interruption
{
    void install();

    /** True once a stop was asked for. */
    bool requested() noexcept;

    /** The signal that asked, or 0. */
    int signal() noexcept;
}
