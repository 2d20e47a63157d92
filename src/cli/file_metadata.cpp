#include "cli/file_metadata.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumbox::cli {
namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";

// Calls get(buffer, size) until the buffer holds its answer; false with errno.
template <typename Get>
bool ReadSized(std::string* out, Get get) {
    for (;;) {
        const ssize_t need = get(nullptr, 0);
        if (need < 0) return false;
        out->resize(std::size_t(need));
        const ssize_t got = get(out->data(), out->size());
        if (got >= 0) {
            out->resize(std::size_t(got));
            return true;
        }
        if (errno != ERANGE) return false;  // grew in between: ask again
    }
}

}  // namespace

bool ReadMetadata(int fd, FileMetadata* m) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    m->uid = st.st_uid;
    m->gid = st.st_gid;
    m->mode = st.st_mode & 07777;
    std::string names;
    if (!ReadSized(&names, [fd](char* b, std::size_t n) { return ::flistxattr(fd, b, n); })) {
        return errno == ENOTSUP;  // a file system without attributes has none to keep
    }
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const std::string name(names.c_str() + at);
        std::string value;
        if (!ReadSized(&value, [fd, &name](char* b, std::size_t n) { return ::fgetxattr(fd, name.c_str(), b, n); })) {
            if (errno == ENODATA) continue;  // removed in between
            return false;
        }
        m->xattrs.emplace_back(name, std::move(value));
    }
    return true;
}

void ApplyMetadata(int fd, const FileMetadata& m) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && (st.st_uid != m.uid || st.st_gid != m.gid)) {
        if (::fchown(fd, m.uid, m.gid) != 0) {
            // the caller checked MayGiveOwner; a file system without owners keeps its own
        }
    }
    const bool has_acl = std::any_of(m.xattrs.begin(), m.xattrs.end(), [](const auto& x) { return x.first == kAccessAcl; });
    if (!has_acl && ::fremovexattr(fd, kAccessAcl) != 0) {
        // ENODATA: none inherited
    }
    for (const auto& [name, value] : m.xattrs) {
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
            // ENOTSUP, EPERM (trusted.*, security.* without the privilege): left out
        }
    }
    if (::fchmod(fd, m.mode) != 0) {
        // only the owner may, and the caller made sure of that
    }
}

bool MayGiveOwner(uid_t uid, gid_t gid) {
    if (::geteuid() == 0) return true;
    if (uid != ::geteuid()) return false;
    if (gid == ::getegid()) return true;
    std::vector<gid_t> groups(std::size_t(std::max(::getgroups(0, nullptr), 0)));
    const int n = ::getgroups(int(groups.size()), groups.data());
    return n >= 0 && std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

}  // namespace lumbox::cli
