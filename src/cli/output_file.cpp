#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/output_target.h"

namespace lumbox::cli {
namespace {

bool Fail(int err, std::string* reason) {
    *reason = std::strerror(err);
    return false;
}

// open() that gives up on EINTR only once cancel is set: opening a FIFO waits
// for a reader, and Ctrl+C must end that wait.
int OpenForWriting(const std::string& path, int flags, const std::atomic<bool>& cancel) {
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | flags);
        if (fd >= 0 || errno != EINTR || cancel.load()) return fd;
    }
}

// A short fixed name: the target's own name plus a suffix could pass the
// file-name length limit when the target itself does not.
std::string TemporaryName() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
        const unsigned pid = unsigned(::getpid());
        std::memcpy(random, &pid, sizeof pid);
    }
    std::string name = ".lumbox-render-";
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    return name;
}

// The mount a name lives on; st_dev where the kernel cannot tell.
bool SameMount(const std::string& a, const std::string& b) {
    struct statx sa {}, sb {};
    if (::statx(AT_FDCWD, a.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sa) != 0 ||
        ::statx(AT_FDCWD, b.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sb) != 0) {
        return true;  // then the rename tells
    }
    if (sa.stx_dev_major != sb.stx_dev_major || sa.stx_dev_minor != sb.stx_dev_minor) return false;
    return !(sa.stx_mask & sb.stx_mask & STATX_MNT_ID) || sa.stx_mnt_id == sb.stx_mnt_id;
}

// The folder will not hold a new file of ours, though the file in it may be
// written: no permission, a read-only or special file system (/proc).
bool FolderRefuses(int err) { return err == EACCES || err == EPERM || err == ENOENT || err == EROFS; }

}  // namespace

OutputFile::~OutputFile() {
    Abort();
    if (m_folder >= 0) ::close(m_folder);
}

bool OutputFile::Open(const std::string& path, const std::atomic<bool>& cancel, std::string* reason) {
    m_cancel = &cancel;
    OutputTarget t;
    if (path == "-") {
        t.kind = OutputTarget::Kind::kInherited;
        t.fd = STDOUT_FILENO;
    } else if (!ResolveTarget(path, &t)) {
        return Fail(errno, reason);
    }
    switch (t.kind) {
    case OutputTarget::Kind::kInherited: return OpenInherited(t.fd, reason);
    case OutputTarget::Kind::kDevice: return OpenDevice(t.path, reason);
    case OutputTarget::Kind::kExisting: return OpenExisting(t.path, t.name_unknown, reason);
    case OutputTarget::Kind::kNew:
        m_target = t.path;
        return OpenReplacement(false, reason);
    }
    return Fail(EINVAL, reason);
}

bool OutputFile::OpenInherited(int fd, std::string* reason) {
    // Not open, or open only for reading, is what write() would say: EBADF.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return Fail(EBADF, reason);
    m_kind = Kind::kInherited;
    m_fd = fd;
    return Identify(reason);
}

bool OutputFile::OpenDevice(const std::string& path, std::string* reason) {
    m_fd = OpenForWriting(path, 0, *m_cancel);
    if (m_fd < 0) return Fail(m_cancel->load() ? EINTR : errno, reason);
    m_kind = Kind::kStraight;
    return Identify(reason);
}

bool OutputFile::Identify(std::string* reason) {
    struct stat st;
    if (::fstat(m_fd, &st) != 0) return Fail(errno, reason);
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_identity = true;
    return true;
}

bool OutputFile::OpenExisting(const std::string& target, bool name_unknown, std::string* reason) {
    // The system decides whether we may write the file, with its own reason
    // (mode, ACL, read-only mount); opening without O_TRUNC changes nothing.
    // O_NONBLOCK in case the name has become a FIFO since.
    const int fd = OpenForWriting(target, O_NONBLOCK, *m_cancel);
    if (fd < 0) return Fail(errno, reason);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return Fail(err, reason);
    }
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_identity = true;
    if (!S_ISREG(st.st_mode)) {  // it became a FIFO or a device meanwhile
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        m_kind = Kind::kStraight;
        m_fd = fd;
        return true;
    }
    const bool in_place = name_unknown || st.st_nlink > 1 || !MayGiveOwner(st.st_uid, st.st_gid) ||
                          !SameMount(target, FolderOf(target)) || !ReadMetadata(fd, &m_metadata);
    if (!in_place) {
        m_target = target;
        if (OpenReplacement(true, reason)) {
            ::close(fd);
            return true;
        }
        if (!FolderRefuses(m_open_error)) {
            ::close(fd);
            return false;
        }
        reason->clear();
        if (m_folder >= 0) ::close(m_folder);
        m_folder = -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_kind = Kind::kInPlace;
    m_fd = fd;
    return true;
}

bool OutputFile::OpenReplacement(bool exists, std::string* reason) {
    m_exists = exists;
    m_target_name = BaseNameOf(m_target);
    m_folder = ::open(FolderOf(m_target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0) return Fail(m_open_error = errno, reason);
    // Private while it is written; a new file's mode comes from the umask (or
    // the folder's default ACL), a replaced file's from the old one at Commit.
    const mode_t mode = exists ? 0600 : 0666;
    bool made = m_unnamed_allowed && MakeUnnamed(mode);
    if (!made && (!m_unnamed_allowed || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        made = MakeNamed(mode);
    }
    if (!made) return Fail(m_open_error = errno, reason);
    m_kind = Kind::kReplace;
    return true;
}

bool OutputFile::MakeUnnamed(mode_t mode) {
    m_fd = ::openat(m_folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    m_unnamed = m_fd >= 0;
    return m_unnamed;
}

bool OutputFile::MakeNamed(mode_t mode) {
    for (int tries = 0; tries < 100; ++tries) {
        const std::string name = TemporaryName();
        m_fd = ::openat(m_folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOCTTY | O_CLOEXEC, mode);
        if (m_fd >= 0) {
            m_temp = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool OutputFile::Begin(std::string* reason) {
    if (m_kind != Kind::kInPlace) return true;
    if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) < 0) return Fail(errno, reason);
    return true;
}

bool OutputFile::SameFileAs(int fd) const {
    struct stat st;
    return m_identity && ::fstat(fd, &st) == 0 && st.st_dev == m_dev && st.st_ino == m_ino;
}

bool OutputFile::NameAndRename(std::string* reason) {
    if (m_unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        for (int tries = 0; m_temp.empty() && tries < 100; ++tries) {
            const std::string name = TemporaryName();
            // Through /proc, which needs no privilege; without /proc mounted,
            // AT_EMPTY_PATH, which does.
            if (::linkat(AT_FDCWD, self.c_str(), m_folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                (errno == ENOENT && ::linkat(m_fd, "", m_folder, name.c_str(), AT_EMPTY_PATH) == 0)) {
                m_temp = name;
            } else if (errno != EEXIST) {
                return Fail(errno, reason);
            }
        }
        if (m_temp.empty()) return Fail(EEXIST, reason);
        m_unnamed = false;
    }
    // close can report a delayed write error (on network file systems).
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) return Fail(errno, reason);
    if (m_cancel->load()) return Fail(EINTR, reason);
    if (::renameat(m_folder, m_temp.c_str(), m_folder, m_target_name.c_str()) != 0) return Fail(errno, reason);
    m_temp.clear();
    return true;
}

bool OutputFile::Commit(std::string* reason) {
    switch (m_kind) {
    case Kind::kNone:
        return Fail(EBADF, reason);
    case Kind::kInherited:
        m_fd = -1;
        m_kind = Kind::kNone;
        m_committed = true;
        return true;
    case Kind::kStraight:
    case Kind::kInPlace: {
        int err = 0;
        // A device or /proc file may not flush (EINVAL): no failure.
        if (m_kind == Kind::kInPlace && ::fsync(m_fd) != 0 && errno != EINVAL) err = errno;
        if (::close(m_fd) != 0 && err == 0) err = errno;
        m_fd = -1;
        m_kind = Kind::kNone;
        m_committed = err == 0;
        return m_committed || Fail(err, reason);
    }
    case Kind::kReplace:
        break;
    }
    if (m_exists) ApplyMetadata(m_fd, m_metadata);
    const int synced = ::fsync(m_fd) == 0 ? 0 : errno;
    // Stopped before the rename: the old file stays.
    if (synced != 0 || m_cancel->load()) {
        Abort();
        return Fail(synced != 0 ? synced : EINTR, reason);
    }
    if (!NameAndRename(reason)) {
        Abort();
        return false;
    }
    m_kind = Kind::kNone;
    m_committed = true;

    // The rename lives in the folder: flushed, it survives a crash too. Some
    // file systems cannot flush a folder (EINVAL); a folder we may not read
    // cannot be opened to flush it. Neither is a failure.
    const int dir = ::openat(m_folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno == EACCES || Fail(errno, reason);
    int err = 0;
    if (::fsync(dir) != 0 && errno != EINVAL) err = errno;
    ::close(dir);
    return err == 0 || Fail(err, reason);
}

void OutputFile::Abort() {
    if (m_kind == Kind::kReplace) {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_temp.empty()) ::unlinkat(m_folder, m_temp.c_str(), 0);
        m_temp.clear();
    } else if (m_kind == Kind::kStraight || m_kind == Kind::kInPlace) {
        ::close(m_fd);
    }
    m_fd = -1;
    m_kind = Kind::kNone;
}

}  // namespace lumbox::cli
