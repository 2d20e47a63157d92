#include "cli/byte_sink.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lumbox::cli {
namespace {

// Writes all of data to fd, retrying short writes and EINTR, so that the call
// that cannot progress reports why; false with errno set. Stops with EINTR once
// cancel is set.
bool WriteAll(int fd, const char* data, std::size_t size, const std::atomic<bool>& cancel) {
    while (size > 0) {
        if (cancel.load()) {
            errno = EINTR;
            return false;
        }
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Someone else's non-blocking stream: wait until it drains.
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
                continue;
            }
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

}  // namespace

bool ByteSink::Write(const void* data, std::size_t size) {
    if (Failed()) return false;
    if (!WriteAll(m_fd, static_cast<const char*>(data), size, m_cancel)) {
        m_reason = m_cancel.load() ? "interrupted" : std::strerror(errno);
        return false;
    }
    return true;
}

bool CopyInto(int from, ByteSink& sink) {
    if (::lseek(from, 0, SEEK_SET) < 0) {
        sink.Fail(std::strerror(errno));
        return false;
    }
    std::vector<char> piece(std::size_t(1) << 20);
    for (;;) {
        const ssize_t n = ::read(from, piece.data(), piece.size());
        if (n == 0) return !sink.Failed();
        if (n < 0) {
            if (errno == EINTR && !sink.Cancel().load()) continue;
            sink.Fail(std::strerror(errno));
            return false;
        }
        if (!sink.Write(piece.data(), std::size_t(n))) return false;
    }
}

int OpenScratchFile(std::string* folder) {
    const char* tmpdir = std::getenv("TMPDIR");
    *folder = tmpdir && *tmpdir ? tmpdir : "/tmp";
    int fd = ::open(folder->c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // A file system without unnamed files: a named one, removed at once.
    std::string name = *folder + "/.lumbox-render-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

}  // namespace lumbox::cli
