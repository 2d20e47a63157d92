#include "cli/exr_encoding.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>
#include <Iex.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "cli/stop_signals.h"

namespace lumbox::cli {
namespace {

constexpr const char* kNoMemory = "not enough memory to encode the picture";

// OpenEXR's way into the sink: it writes the pixels in order and, at the end,
// seeks back to fill in the table of line offsets.
class SinkStream : public Imf::OStream {
public:
    explicit SinkStream(ByteSink& sink) : Imf::OStream("output"), m_sink(sink) {}
    void write(const char c[], int n) override {
        if (!m_sink.Write(c, std::size_t(n))) throw Iex::IoExc(m_sink.Reason());
    }
    uint64_t tellp() override {
        const off_t at = ::lseek(m_sink.Descriptor(), 0, SEEK_CUR);
        if (at < 0) Throw();
        return uint64_t(at);
    }
    void seekp(uint64_t pos) override {
        if (::lseek(m_sink.Descriptor(), off_t(pos), SEEK_SET) < 0) Throw();
    }

private:
    [[noreturn]] void Throw() {
        const std::string reason = std::strerror(errno);
        m_sink.Fail(reason);
        throw Iex::IoExc(reason);
    }
    ByteSink& m_sink;
};

// OpenEXR's compression threads, started with the stop signals blocked so
// that a signal interrupts the main thread's blocking write. Where they cannot
// be started (a limit on threads or address space), it compresses on the
// calling thread.
void StartExrThreads(int threads) {
    const StopSignalsBlocked blocked;
    try {
        Imf::setGlobalThreadCount(threads);
    } catch (const std::exception&) {
        Imf::setGlobalThreadCount(0);
    }
}

// Encodes into a sink that may be seeked in; false with the reason in sink.
bool EncodeExr(const OutputImage& image, ByteSink& sink, int threads, const RowsWritten& rows_written,
               const RowsAwaited& rows_awaited) {
    try {
        SinkStream stream(sink);
        Imf::Header header(image.width, image.height);
        // PIZ: lossless like ZIP, and on these pictures a quarter smaller and
        // at 8192 x 8192 twice as fast; RLE and none are barely faster to
        // encode and two to three times larger to write.
        header.compression() = Imf::PIZ_COMPRESSION;
        const char* names[] = {"R", "G", "B"};
        Imf::FrameBuffer frame;
        auto* base = reinterpret_cast<char*>(const_cast<float*>(image.floats.data()));
        const std::size_t pixel = 3 * sizeof(float);
        for (int ch = 0; ch < 3; ++ch) {
            header.channels().insert(names[ch], Imf::Channel(Imf::FLOAT));
            frame.insert(names[ch], Imf::Slice(Imf::FLOAT, base + ch * sizeof(float), pixel,
                                                pixel * std::size_t(image.width)));
        }
        Imf::OutputFile file(stream, header);
        file.setFrameBuffer(frame);
        // In runs of rows that keep every compression thread busy, each run told.
        const int run = rows_awaited ? std::max(32 * threads, 128) : std::max(64 * threads, 256);
        for (int y = 0; y < image.height; y += run) {
            const int rows = std::min(run, image.height - y);
            if (rows_awaited && rows_awaited(y + rows) < y + rows) {
                sink.Fail("interrupted");
                break;
            }
            file.writePixels(rows);
            if (rows_written) rows_written(y + rows);
        }
    } catch (const std::bad_alloc&) {
        sink.Fail(kNoMemory);
    } catch (const std::exception& e) {
        sink.Fail(std::string("EXR encoder: ") + e.what());
    }
    return !sink.Failed();
}

// A stream cannot be seeked in: the file is made in a scratch file and copied
// over in pieces, so memory stays bounded and a stop is seen between pieces.
bool WriteExrToStream(const OutputImage& image, ByteSink& sink, int threads, const RowsWritten& rows_written,
                      const RowsAwaited& rows_awaited) {
    std::string folder;
    const int scratch = OpenScratchFile(&folder);
    if (scratch < 0) {
        sink.Fail("no scratch file in " + folder + ": " + std::strerror(errno));
        return false;
    }
    ByteSink scratch_sink(scratch, sink.Cancel());
    const bool encoded = EncodeExr(image, scratch_sink, threads, rows_written, rows_awaited);
    if (!encoded) sink.Fail("scratch file in " + folder + ": " + scratch_sink.Reason());
    const bool ok = encoded && CopyInto(scratch, sink);
    ::close(scratch);
    return ok;
}

}  // namespace

bool WriteExr(const OutputImage& image, ByteSink& sink, bool seekable, int threads, const RowsWritten& rows_written,
              const RowsAwaited& rows_awaited) {
    StartExrThreads(threads);
    return seekable ? EncodeExr(image, sink, threads, rows_written, rows_awaited)
                    : WriteExrToStream(image, sink, threads, rows_written, rows_awaited);
}

}  // namespace lumbox::cli
