#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace lumbox::cli {
namespace {

constexpr int kMaxLinks = 40;  // the kernel's own limit for a path

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool Fail(int err, std::string* reason) {
    *reason = std::strerror(err);
    return false;
}

// The name the link at path points to, relative to the link's folder.
bool ReadLink(const std::string& path, std::string* target) {
    std::vector<char> buf(256);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) return false;
        if (std::size_t(n) < buf.size()) {
            const std::string to(buf.data(), std::size_t(n));
            *target = (!to.empty() && to[0] == '/') ? to : FolderOf(path) + "/" + to;
            return true;
        }
        buf.resize(buf.size() * 2);
    }
}

// open() that gives up on EINTR only once cancel is set: opening a FIFO waits
// for a reader, and Ctrl+C must end that wait.
int OpenForWriting(const std::string& path, int flags, const std::atomic<bool>& cancel) {
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | flags);
        if (fd >= 0 || errno != EINTR || cancel.load()) return fd;
    }
}

unsigned NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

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

OutputFile::~OutputFile() { Abort(); }

bool OutputFile::Open(const std::string& path, const std::atomic<bool>& cancel, std::string* reason) {
    if (path == "-") {
        m_kind = Kind::kStdout;
        m_fd = STDOUT_FILENO;
        return true;
    }

    std::string target = path;
    bool exists = false;
    for (int links = 0;; ++links) {
        struct stat st;
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno != ENOENT) return Fail(errno, reason);
            break;  // a new file; mkstemp finds out whether its folder is there
        }
        if (S_ISLNK(st.st_mode)) {
            if (links == kMaxLinks) return Fail(ELOOP, reason);
            if (!ReadLink(target, &target)) return Fail(errno, reason);
            continue;
        }
        if (S_ISDIR(st.st_mode)) return Fail(EISDIR, reason);
        if (!S_ISREG(st.st_mode)) {
            m_fd = OpenForWriting(target, 0, cancel);
            if (m_fd < 0) return Fail(cancel.load() ? EINTR : errno, reason);
            m_kind = Kind::kStraight;
            return true;
        }
        exists = true;
        m_mode = st.st_mode & 07777;
        break;
    }

    if (exists) {
        // The system decides whether we may write the file, with its own reason
        // (mode, ACL, read-only mount); opening without O_TRUNC changes nothing.
        // O_NONBLOCK in case the name has become a FIFO since.
        const int probe = OpenForWriting(target, O_NONBLOCK, cancel);
        if (probe < 0) return Fail(errno, reason);
        ::close(probe);
    } else {
        m_mode = NewFileMode();
    }

    // A short fixed name: the target's own name plus a suffix could pass the
    // file-name length limit when the target itself does not.
    std::string temp = FolderOf(target) + "/.lumbox-render-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return Fail(errno, reason);
    m_kind = Kind::kTemporary;
    m_fd = fd;
    m_temp = name.data();
    m_target = target;
    return true;
}

bool OutputFile::Commit(std::string* reason) {
    switch (m_kind) {
    case Kind::kNone:
        return Fail(EBADF, reason);
    case Kind::kStdout:
        m_kind = Kind::kNone;
        return true;
    case Kind::kStraight: {
        const int fd = m_fd;
        m_fd = -1;
        m_kind = Kind::kNone;
        return ::close(fd) == 0 || Fail(errno, reason);
    }
    case Kind::kTemporary:
        break;
    }
    int err = 0;
    if (::fchmod(m_fd, mode_t(m_mode)) != 0 || ::fsync(m_fd) != 0) err = errno;
    // close can report a delayed write error (on network file systems).
    if (::close(m_fd) != 0 && err == 0) err = errno;
    m_fd = -1;
    if (err == 0 && ::rename(m_temp.c_str(), m_target.c_str()) != 0) err = errno;
    if (err != 0) {
        Abort();
        return Fail(err, reason);
    }
    m_temp.clear();
    m_kind = Kind::kNone;

    // The rename lives in the folder: flushed, it survives a crash too. Some
    // file systems cannot flush a folder (EINVAL); that is no failure.
    const int dir = ::open(FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return Fail(errno, reason);
    if (::fsync(dir) != 0 && errno != EINVAL) err = errno;
    ::close(dir);
    return err == 0 || Fail(err, reason);
}

void OutputFile::Abort() {
    if (m_kind == Kind::kTemporary) {
        if (m_fd >= 0) ::close(m_fd);
        ::unlink(m_temp.c_str());
        m_temp.clear();
    } else if (m_kind == Kind::kStraight) {
        ::close(m_fd);
    }
    m_fd = -1;
    m_kind = Kind::kNone;
}

}  // namespace lumbox::cli
