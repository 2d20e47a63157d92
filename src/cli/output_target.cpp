#include "cli/output_target.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace lumbox::cli {
namespace {

constexpr int kMaxLinks = 40;  // the kernel's own limit for a path

// N for a base name of decimal digits that fits an int, else -1.
int DescriptorNumber(const std::string& base) {
    if (base.empty() || base.size() > 9) return -1;
    for (char c : base) {
        if (c < '0' || c > '9') return -1;
    }
    return std::atoi(base.c_str());
}

std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string s(real);
    std::free(real);
    return s;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A /proc/PID/fd or /proc/PID/task/TID/fd folder, of any process.
bool IsDescriptorFolder(const std::string& real) { return StartsWith(real, "/proc/") && EndsWith(real, "/fd"); }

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

// Another process's descriptor link names no path we could rename in; the
// kernel still opens what it stands for.
bool ResolveForeignDescriptor(const std::string& link, OutputTarget* t) {
    struct stat st;
    if (::stat(link.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    t->path = link;
    t->st = st;
    t->kind = S_ISREG(st.st_mode) ? OutputTarget::Kind::kExisting : OutputTarget::Kind::kDevice;
    t->name_unknown = S_ISREG(st.st_mode);
    return true;
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int OwnDescriptorNamed(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    const int n = DescriptorNumber(BaseNameOf(path));
    if (n < 0) return -1;
    const std::string folder = FolderOf(path);
    const std::string own = "/proc/" + std::to_string(::getpid());
    // By name first, which holds without /proc mounted; then by where the
    // folder leads (a link to /dev/fd, /proc/PID/task/TID/fd).
    for (const char* name : {"/dev/fd", "/proc/self/fd", "/proc/thread-self/fd"}) {
        if (folder == name) return n;
    }
    if (folder == own + "/fd") return n;
    const std::string real = RealPath(folder);
    if (real == own + "/fd") return n;
    if (StartsWith(real, own + "/task/") && EndsWith(real, "/fd")) return n;
    return -1;
}

bool ResolveTarget(const std::string& path, OutputTarget* t) {
    std::string hop = path;
    for (int links = 0;; ++links) {
        const int own = OwnDescriptorNamed(hop);
        if (own >= 0) {
            t->kind = OutputTarget::Kind::kInherited;
            t->fd = own;
            t->path = hop;
            return true;
        }
        struct stat st;
        if (::lstat(hop.c_str(), &st) != 0) {
            if (errno != ENOENT) return false;
            t->kind = OutputTarget::Kind::kNew;  // whether its folder is there shows when it is made
            t->path = hop;
            return true;
        }
        if (S_ISLNK(st.st_mode)) {
            if (links == kMaxLinks) {
                errno = ELOOP;
                return false;
            }
            if (IsDescriptorFolder(RealPath(FolderOf(hop)))) return ResolveForeignDescriptor(hop, t);
            if (!ReadLink(hop, &hop)) return false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        t->kind = S_ISREG(st.st_mode) ? OutputTarget::Kind::kExisting : OutputTarget::Kind::kDevice;
        t->path = hop;
        t->st = st;
        return true;
    }
}

}  // namespace lumbox::cli
