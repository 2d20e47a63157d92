#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "cli/byte_sink.h"
#include "cli/output_format.h"
#include "cli/pixel_memory.h"

namespace lumbox::cli {

// An array of pixel channels, left as the system gives its memory (not
// cleared here, in huge pages where it can), so that the threads that fill it
// are the first to touch it.
template <typename T>
class ChannelArray {
public:
    // False when the memory is not there; the old contents are gone either way.
    bool Allocate(std::size_t count) {
        m_data.reset();
        m_size = 0;
        if (count == 0) return true;
        if (count > SIZE_MAX / sizeof(T)) return false;
        m_data.reset(static_cast<T*>(MapPixels(count * sizeof(T))));
        if (m_data) m_size = count;
        return m_data != nullptr;
    }
    T* data() { return m_data.get(); }
    const T* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }

private:
    struct Unmap {
        void operator()(T* p) const { UnmapPixels(p); }
    };
    std::unique_ptr<T, Unmap> m_data;
    std::size_t m_size = 0;
};

// The picture as it is written: bytes for PNG and PPM, floats for EXR, never
// both, so that only this grows with the picture's size. Rows are packed, top
// row first.
struct OutputImage {
    Format format = Format::kPng;
    int width = 0;
    int height = 0;
    ChannelArray<std::uint8_t> bytes;  // R, G, B per pixel, no alpha, no colour space
    ChannelArray<float> floats;        // R, G, B per pixel, linear and unclamped

    // Allocates the pixels for format; false when the memory is not there.
    // Their values are undefined until the caller fills every row.
    bool Allocate(Format f, int w, int h);
    std::size_t RowChannels() const { return std::size_t(width) * 3; }
    // Row y of the bytes (PNG, PPM); y in 0 .. height - 1.
    std::uint8_t* ByteRow(int y) { return bytes.data() + std::size_t(y) * RowChannels(); }
    const std::uint8_t* ByteRow(int y) const { return bytes.data() + std::size_t(y) * RowChannels(); }
    // Row y of the floats (EXR).
    float* FloatRow(int y) { return floats.data() + std::size_t(y) * RowChannels(); }
};

// Encodes image into sink as it goes; nothing but the encoder's own buffers is
// held besides the image. seekable says whether sink's descriptor may be
// seeked in (EXR writes its line table last; without seeking the file is made
// in an unnamed scratch file first and then copied). threads: the encoder's
// threads (PNG's bands, OpenEXR's compression), fewer where they cannot
// start; the file's bytes do not depend on them. Returns false with the
// reason in sink, one line, lowercase where it is our own. rows_written, if
// given, is told as the encoder goes how many rows it has encoded. encoded,
// for PNG, is the picture's encoder with some bands already encoded while it
// was rendered (RenderPicture); without it the bands are all encoded here.
// rows_awaited, for PPM written while the picture renders, is asked before
// each run of rows and returns once at least that many rows from the top are
// final, with how many are; fewer means the picture will not be finished, and
// the write fails as interrupted. exr_codec: how EXR's chunks are compressed.
using RowsWritten = std::function<void(int rows)>;
using RowsAwaited = std::function<int(int rows)>;
class PngEncoder;
bool WriteImage(const OutputImage& image, ByteSink& sink, bool seekable, int threads,
                const RowsWritten& rows_written = {}, PngEncoder* encoded = nullptr,
                const RowsAwaited& rows_awaited = {}, const ExrCodec& exr_codec = {});

}  // namespace lumbox::cli
