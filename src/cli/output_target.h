#pragma once

#include <sys/stat.h>

#include <string>

namespace lumbox::cli {

// What an output path names, its links followed one at a time so that the
// file they end in is known by its own name (a rename must replace that file,
// not the link).
struct OutputTarget {
    enum class Kind {
        kInherited,  // a descriptor this process was given: /dev/stdout, /dev/fd/N, /proc/self/fd/N...
        kDevice,     // a FIFO, a device, a socket, or a file another process holds open: written straight
        kExisting,   // a regular file
        kNew,        // nothing there yet
    };
    Kind kind = Kind::kNew;
    int fd = -1;       // kInherited: the descriptor
    std::string path;  // the file itself; for kDevice the name to open it by
    struct stat st {}; // kExisting: the file's status
    // kExisting reached through another process's descriptor link: the file's
    // name is unknown, so it can only be written in place.
    bool name_unknown = false;
};

// Follows path to what it names. False with errno set for a folder (EISDIR),
// too many links (ELOOP) or a status that cannot be read.
bool ResolveTarget(const std::string& path, OutputTarget* target);

// The descriptor N when path names one of this process's own (/dev/stdin,
// /dev/stdout, /dev/stderr, or N in /dev/fd, /proc/self/fd, /proc/thread-self/fd
// or /proc/PID/fd of this process), else -1.
int OwnDescriptorNamed(const std::string& path);

// "." for a bare name, "/" for a name at the root.
std::string FolderOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

}  // namespace lumbox::cli
