#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace lumbox::cli {

// Where the picture goes, chosen by what the path names:
// - a regular file, or nothing yet: a temporary file in the same folder, flushed
//   and renamed over the target only when complete, then the folder flushed, so
//   the target holds its old contents or all of the new ones. A new file gets
//   0666 less the umask; an existing one keeps its mode. An existing file this
//   process may not write is refused with the system's reason, as cp does.
// - a symbolic link: the file it names, by the rule above; the link stays.
// - a FIFO, a character or block device (a terminal, /dev/null): written
//   straight, since a rename would replace the node itself.
// - "-": standard output, written straight.
// A folder is refused. Failures return false with the system's reason.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // aborts unless committed

    // cancel is checked while an open waits (a FIFO without a reader).
    bool Open(const std::string& path, const std::atomic<bool>& cancel, std::string* reason);

    int Descriptor() const { return m_fd; }
    // Only a temporary file is seeked in; everything else is written in order.
    bool Seekable() const { return m_kind == Kind::kTemporary; }

    // Makes the written bytes the target's.
    bool Commit(std::string* reason);
    // Removes the temporary file, if any; the target is left as it was.
    void Abort();

private:
    enum class Kind { kNone, kTemporary, kStraight, kStdout };
    Kind m_kind = Kind::kNone;
    int m_fd = -1;
    std::string m_temp;
    std::string m_target;
    unsigned m_mode = 0;
};

// Bytes to one descriptor, each call written in full or failed with the reason
// kept; once failed, or once cancel is set, every later call fails.
class ByteSink {
public:
    ByteSink(int fd, const std::atomic<bool>& cancel) : m_fd(fd), m_cancel(cancel) {}
    bool Write(const void* data, std::size_t size);
    bool Failed() const { return !m_reason.empty(); }
    const std::string& Reason() const { return m_reason; }
    // A failure that is not the descriptor's, e.g. an encoder's.
    void Fail(std::string reason) {
        if (m_reason.empty()) m_reason = std::move(reason);
    }
    int Descriptor() const { return m_fd; }

private:
    int m_fd;
    const std::atomic<bool>& m_cancel;
    std::string m_reason;
};

}  // namespace lumbox::cli
