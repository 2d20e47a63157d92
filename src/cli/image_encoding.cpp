#include "cli/image_encoding.h"

#include <algorithm>
#include <optional>
#include <string>

#include "cli/exr_encoding.h"
#include "cli/png_encoder.h"

namespace lumbox::cli {
namespace {

constexpr const char* kNoMemory = "not enough memory to encode the picture";

bool WritePng(const OutputImage& image, ByteSink& sink, int threads, PngEncoder* encoded,
              const RowsWritten& rows_written) {
    std::optional<PngEncoder> own;
    if (!encoded) {
        own.emplace(image);
        if (!own->Prepare(threads)) {
            sink.Fail(kNoMemory);
            return false;
        }
        encoded = &*own;
    }
    if (!encoded->EncodeRest(threads)) {
        sink.Fail(kNoMemory);
        return false;
    }
    return encoded->Write(sink, rows_written);
}

// The header, then the rows as they lie in memory, in pieces large enough
// that the system's calls cost nothing beside the copy. Written while the
// picture renders (rows_awaited), each piece goes as soon as its rows are
// final, in smaller pieces so that the last one left after the render is short.
bool WritePpm(const OutputImage& image, ByteSink& sink, const RowsWritten& rows_written,
              const RowsAwaited& rows_awaited) {
    const std::string header =
        "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    if (!sink.Write(header.data(), header.size())) return false;
    const std::size_t piece_bytes = std::size_t(rows_awaited ? 1 : 8) << 20;
    const int piece_rows = int(std::max<std::size_t>(1, piece_bytes / image.RowChannels()));
    for (int y = 0; y < image.height; y += piece_rows) {
        const int rows = std::min(piece_rows, image.height - y);
        if (rows_awaited && rows_awaited(y + rows) < y + rows) {
            sink.Fail("interrupted");
            return false;
        }
        if (!sink.Write(image.ByteRow(y), std::size_t(rows) * image.RowChannels())) return false;
        if (rows_written) rows_written(y + rows);
    }
    return true;
}

}  // namespace

bool OutputImage::Allocate(Format f, int w, int h) {
    format = f;
    width = w;
    height = h;
    const std::size_t channels = std::size_t(w) * std::size_t(h) * 3;
    bytes.Allocate(0);
    floats.Allocate(0);
    return TakesBytes(f) ? bytes.Allocate(channels) : floats.Allocate(channels);
}

bool WriteImage(const OutputImage& image, ByteSink& sink, bool seekable, int threads,
                const RowsWritten& rows_written, PngEncoder* encoded, const RowsAwaited& rows_awaited,
                const ExrCodec& exr_codec) {
    switch (image.format) {
    case Format::kPng: return WritePng(image, sink, threads, encoded, rows_written);
    case Format::kPpm: return WritePpm(image, sink, rows_written, rows_awaited);
    case Format::kExr: return WriteExr(image, sink, seekable, threads, exr_codec, rows_written);
    }
    return false;
}

}  // namespace lumbox::cli
