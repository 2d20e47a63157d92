#include "cli/image_encoding.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>
#include <Iex.h>
#include <png.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "cli/exr_stream.h"

namespace lumbox::cli {
namespace {

constexpr const char* kNoMemory = "not enough memory to encode the picture";

// libpng's way into the sink. Its errors, ours included, come back through
// PngError to WritePng's setjmp, and it prints nothing of its own.
void PngWrite(png_structp png, png_bytep data, png_size_t size) {
    if (!static_cast<ByteSink*>(png_get_io_ptr(png))->Write(data, size)) png_error(png, "write failed");
}

void PngFlush(png_structp) {}

[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<ByteSink*>(png_get_error_ptr(png));
    // A failed write has its reason in the sink already.
    const bool memory = std::strstr(message, "emory") != nullptr;
    sink->Fail(memory ? kNoMemory : std::string("PNG encoder: ") + message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Plain C data only between setjmp and longjmp: nothing here has a destructor
// that the jump would skip.
bool WritePng(const QImage& image, ByteSink& sink, const RowsWritten& rows_written) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        sink.Fail(kNoMemory);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, PngWrite, PngFlush);
    // No colour chunk: viewers take the bytes as sRGB codes, as the dialog shows them.
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height(); ++y) {
        png_write_row(png, image.constScanLine(y));
        if (rows_written) rows_written(y + 1);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return !sink.Failed();
}

bool WritePpm(const QImage& image, ByteSink& sink, const RowsWritten& rows_written) {
    const std::string header =
        "P6\n" + std::to_string(image.width()) + " " + std::to_string(image.height()) + "\n255\n";
    if (!sink.Write(header.data(), header.size())) return false;
    const std::size_t row_bytes = std::size_t(image.width()) * 3;  // scan lines are padded to 4 bytes
    for (int y = 0; y < image.height(); ++y) {
        if (!sink.Write(image.constScanLine(y), row_bytes)) return false;
        if (rows_written) rows_written(y + 1);
    }
    return true;
}

// Encodes into a sink that may be seeked in; false with the reason in sink.
bool EncodeExr(const OutputImage& image, ByteSink& sink, int threads, const RowsWritten& rows_written) {
    try {
        SinkStream stream(sink);
        Imf::Header header(image.width, image.height);
        header.compression() = Imf::ZIP_COMPRESSION;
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
        const int run = std::max(64 * threads, 256);
        for (int y = 0; y < image.height; y += run) {
            const int rows = std::min(run, image.height - y);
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

bool OutputImage::Allocate(Format f, int w, int h) {
    format = f;
    width = w;
    height = h;
    if (TakesBytes(f)) {
        bytes = QImage(w, h, QImage::Format_RGB888);
        return !bytes.isNull();
    }
    try {
        floats.assign(std::size_t(w) * std::size_t(h) * 3, 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool WriteImage(const OutputImage& image, ByteSink& sink, bool seekable, int exr_threads,
                const RowsWritten& rows_written) {
    switch (image.format) {
    case Format::kPng: return WritePng(image.bytes, sink, rows_written);
    case Format::kPpm: return WritePpm(image.bytes, sink, rows_written);
    case Format::kExr:
        StartExrThreads(exr_threads);
        return EncodeExrInto(sink, seekable, [&](ByteSink& into) {
            return EncodeExr(image, into, exr_threads, rows_written);
        });
    }
    return false;
}

}  // namespace lumbox::cli
