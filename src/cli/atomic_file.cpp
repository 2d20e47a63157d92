#include "cli/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace lumbox::cli {
namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Writes everything or fails with errno set: a short write (a full disk, a
// file-size limit) is retried so that the call that cannot progress reports why.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

mode_t ModeFor(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const char* data, std::size_t size,
                         std::string* reason) {
    // A short fixed name: the target's own name plus a suffix could pass the
    // file-name length limit when the target itself does not.
    std::string temp = FolderOf(path) + "/.lumbox-render-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    temp = name.data();

    const bool ok = WriteAll(fd, data, size) && ::fchmod(fd, ModeFor(path)) == 0 &&
                    ::fsync(fd) == 0;
    int err = ok ? 0 : errno;
    // close can report a delayed write error (on network file systems).
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err == 0) return true;

    ::unlink(temp.c_str());
    *reason = std::strerror(err);
    return false;
}

}  // namespace lumbox::cli
