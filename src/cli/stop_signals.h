#pragma once

#include <atomic>

namespace lumbox::cli {

// Set by SIGINT and SIGTERM once InstallStopSignals has run. The render checks
// it between tiles and the writer between writes, so both stop promptly and
// the program can remove its temporary file before it ends.
extern std::atomic<bool> g_stop;

// Installs the handlers without SA_RESTART, so that a blocking open or write
// returns EINTR and sees the flag.
void InstallStopSignals();

// After the clean-up: ends the process by the signal that set g_stop, with
// its default action, so the parent sees how it ended. Returns only if no
// signal was caught.
void EndBySignal();

}  // namespace lumbox::cli
