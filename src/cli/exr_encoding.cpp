#include "cli/exr_encoding.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>

#include <algorithm>
#include <exception>
#include <new>
#include <string>

#include "cli/exr_stream.h"

namespace lumbox::cli {
namespace {

constexpr const char* kNoMemory = "not enough memory to encode the picture";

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

}  // namespace

bool WriteExr(const OutputImage& image, ByteSink& sink, bool seekable, int threads, const RowsWritten& rows_written,
              const RowsAwaited& rows_awaited) {
    StartExrThreads(threads);
    return EncodeExrInto(sink, seekable, [&](ByteSink& into) {
        return EncodeExr(image, into, threads, rows_written, rows_awaited);
    });
}

}  // namespace lumbox::cli
