#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/output_file.h"
#include "cli/stop_signals.h"

namespace lumbox::cli {

// How the part and merge commands end, as the plain render does.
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

// Where the report goes: never into the picture's own file.
inline FILE* ReportStreamOf(const OutputFile& file) {
    if (!file.SameFileAs(STDOUT_FILENO)) return stdout;
    if (!file.SameFileAs(STDERR_FILENO)) return stderr;
    return nullptr;
}

}  // namespace lumbox::cli
