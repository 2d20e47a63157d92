#pragma once

#include <QImage>

#include <functional>
#include <vector>

#include "cli/byte_sink.h"
#include "cli/output_format.h"

namespace lumbox::cli {

// The picture as it is written: bytes for PNG and PPM, floats for EXR, never
// both, so that only this grows with the picture's size.
struct OutputImage {
    Format format = Format::kPng;
    int width = 0;
    int height = 0;
    QImage bytes;               // Format_RGB888: R, G, B per pixel, no alpha, no colour space
    std::vector<float> floats;  // R, G, B per pixel, top row first, linear and unclamped

    // Allocates the pixels for format; false when the memory is not there.
    bool Allocate(Format f, int w, int h);
};

// Encodes image into sink as it goes; nothing but the encoder's own buffers is
// held besides the image. seekable says whether sink's descriptor may be
// seeked in (EXR writes its line table last; without seeking the file is made
// in an unnamed scratch file first and then copied). exr_threads: OpenEXR's
// compression threads, fewer where they cannot start. Returns false with the
// reason in sink, one line, lowercase where it is our own. rows_written, if
// given, is told as the encoder goes how many rows it has encoded.
using RowsWritten = std::function<void(int rows)>;
bool WriteImage(const OutputImage& image, ByteSink& sink, bool seekable, int exr_threads,
                const RowsWritten& rows_written = {});

}  // namespace lumbox::cli
