#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace lumbox::cli {

// Bytes to one descriptor, each call written in full or failed with the reason
// kept; once failed, or once cancel is set, every later call fails. A
// non-blocking descriptor that is full (EAGAIN) is waited on, not failed.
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
    const std::atomic<bool>& Cancel() const { return m_cancel; }

private:
    int m_fd;
    const std::atomic<bool>& m_cancel;
    std::string m_reason;
};

// Copies all of from (read from its start) into sink in pieces of a fixed
// size, so that cancel is seen between pieces. False with the reason in sink.
bool CopyInto(int from, ByteSink& sink);

// An unnamed file for scratch data in $TMPDIR, else /tmp (named in *folder):
// gone by itself when closed, or when the process ends in any way. -1 with
// errno set.
int OpenScratchFile(std::string* folder);

}  // namespace lumbox::cli
