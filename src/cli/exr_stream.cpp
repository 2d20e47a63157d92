#include "cli/exr_stream.h"

#include <ImfThreading.h>
#include <Iex.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include "cli/exr_encoding.h"
#include "cli/stop_signals.h"

namespace lumbox::cli {

void SinkStream::write(const char c[], int n) {
    if (!m_sink.Write(c, std::size_t(n))) throw Iex::IoExc(m_sink.Reason());
}

uint64_t SinkStream::tellp() {
    const off_t at = ::lseek(m_sink.Descriptor(), 0, SEEK_CUR);
    if (at < 0) Throw();
    return uint64_t(at);
}

void SinkStream::seekp(uint64_t pos) {
    if (::lseek(m_sink.Descriptor(), off_t(pos), SEEK_SET) < 0) Throw();
}

void SinkStream::Throw() {
    const std::string reason = std::strerror(errno);
    m_sink.Fail(reason);
    throw Iex::IoExc(reason);
}

void StartExrThreads(int threads) {
    const StopSignalsBlocked blocked;
    try {
        Imf::setGlobalThreadCount(threads);
    } catch (const std::exception&) {
        Imf::setGlobalThreadCount(0);
    }
}

bool EncodeExrInto(ByteSink& sink, bool seekable, const std::function<bool(ByteSink&)>& encode) {
    if (seekable) return encode(sink);
    std::string folder;
    const int scratch = OpenScratchFile(&folder);
    if (scratch < 0) {
        sink.Fail("no scratch file in " + folder + ": " + std::strerror(errno));
        return false;
    }
    ByteSink scratch_sink(scratch, sink.Cancel());
    const bool encoded = encode(scratch_sink);
    if (!encoded) sink.Fail("scratch file in " + folder + ": " + scratch_sink.Reason());
    const bool ok = encoded && CopyInto(scratch, sink);
    ::close(scratch);
    return ok;
}

}  // namespace lumbox::cli
