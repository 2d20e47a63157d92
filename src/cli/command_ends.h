#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/output_file.h"
#include "cli/stop_signals.h"

namespace lumbox::cli {

// How the render, part and merge commands end.
inline constexpr int kExitIo = 1;
inline constexpr int kExitRefused = 2;

inline int CannotWriteTo(const std::string& shown, const std::string& reason) {
    std::fprintf(stderr, "lumbox-render: cannot write %s: %s\n", shown.c_str(), reason.c_str());
    return kExitIo;
}

// Ends the program for a caught stop signal, the unfinished file gone.
inline int StoppedWriting(OutputFile& file) {
    file.Abort();
    EndBySignal();
    return kExitIo;
}

// Opens the command's output: 0, or the exit status with the reason printed
// or the caught stop signal taken.
inline int OpenOutputOrEnd(OutputFile& file, const std::string& path, const std::string& shown) {
    std::string reason;
    if (file.Open(path, g_stop, &reason)) return 0;
    if (g_stop) return StoppedWriting(file);
    return CannotWriteTo(shown, reason);
}

// Where the report goes: never into the picture's own file, so to stdout
// unless the picture goes there (with -o -, /dev/stdout or a file that stdout
// also writes), then to stderr unless that too is the picture's; else nowhere.
inline FILE* ReportStreamOf(const OutputFile& file) {
    if (!file.SameFileAs(STDOUT_FILENO)) return stdout;
    if (!file.SameFileAs(STDERR_FILENO)) return stderr;
    return nullptr;
}

}  // namespace lumbox::cli
