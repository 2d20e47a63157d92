#pragma once

#include <signal.h>

#include <atomic>

namespace lumbox::cli {

// Set by SIGINT, SIGTERM, SIGHUP (the terminal closed), SIGQUIT and SIGPIPE
// (the reader of a pipe went away) once InstallStopSignals has run. The render
// checks it between tiles and the writer between writes, so both stop promptly
// and the program can remove its unfinished file before it ends.
extern std::atomic<bool> g_stop;

// Installs the handlers without SA_RESTART, so that a blocking open or write
// returns EINTR and sees the flag. SIGXFSZ is ignored, so that passing the
// file-size limit fails the write with EFBIG ("File too large") like any
// other write error.
void InstallStopSignals();

// Blocks the stop signals in the calling thread while it lives, so that
// threads started meanwhile inherit the block and every stop signal reaches
// the main thread, whose blocking call it must interrupt.
class StopSignalsBlocked {
public:
    StopSignalsBlocked();
    ~StopSignalsBlocked();
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t m_saved;
};

// After the clean-up: ends the process by the signal that set g_stop, with
// its default action, so the parent sees how it ended. Returns only if no
// signal was caught.
void EndBySignal();

}  // namespace lumbox::cli
