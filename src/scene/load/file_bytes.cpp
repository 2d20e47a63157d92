#include "scene/load/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace lumbox {
namespace {

FileBytes Fail(const std::string& path, const std::string& what) {
    FileBytes result;
    result.error = {LoadErrorKind::kIo, path + ": " + what};
    return result;
}

// Closes the descriptor on every path out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

FileBytes ReadFileBytes(const std::string& path, std::size_t maxBytes, bool regularOnly) {
    // O_NONBLOCK so that opening a FIFO without a writer does not hang; it is
    // cleared again before reading.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return Fail(path, std::strerror(errno));
    struct stat info;
    if (::fstat(file.fd, &info) != 0) return Fail(path, std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return Fail(path, "is a folder, not a file");
    if (regularOnly && !S_ISREG(info.st_mode)) return Fail(path, "is not a regular file");
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return Fail(path, std::strerror(errno));

    const bool regular = S_ISREG(info.st_mode);
    const std::string limit = "larger than the limit of " + std::to_string(maxBytes) + " bytes";
    if (regular && std::uint64_t(info.st_size) > maxBytes) return Fail(path, limit);

    // One byte past the limit tells a file at the limit from a larger one.
    std::string bytes;
    bytes.resize(regular ? std::size_t(info.st_size) + 1 : std::size_t(1) << 16);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > maxBytes) break;
            bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
        }
        const ssize_t got = ::read(file.fd, &bytes[filled], bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Fail(path, std::strerror(errno));
        if (got == 0) break;
        filled += std::size_t(got);
    }
    if (filled > maxBytes) return Fail(path, limit);
    if (regular && filled != std::size_t(info.st_size)) return Fail(path, "changed while it was read");
    bytes.resize(filled);
    FileBytes result;
    result.bytes = std::move(bytes);
    return result;
}

}  // namespace lumbox
