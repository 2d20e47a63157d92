#pragma once

#include <openexr.h>

#include <functional>
#include <memory>

#include "cli/byte_sink.h"
#include "cli/exr_encoding.h"
#include "render/picture_job.h"

// The EXR module's own: the chunk encoder for any file of float RGB layers.
namespace lumbox::cli {

// What an EXR file of ours holds: float R, G, B layers over a data window
// within the display window. Each layer's pixels are interleaved R, G, B,
// rows of the data window's width, packed, its top-left pixel first.
struct ExrLayers {
    int width = 0;  // the display window, from (0, 0)
    int height = 0;
    TileRect data{};
    struct Layer {
        const char* prefix;  // "" for R, G, B; "clamped." for clamped.R ...
        const float* rgb;
    };
    Layer layers[2]{};
    int count = 0;
};

// Sets the attributes of a file's header beyond the required ones and the channels.
using ExrAttributes = std::function<exr_result_t(exr_context_t context, int part)>;

// StartExrFile for layers, with the attributes added to the header.
std::unique_ptr<ExrChunkEncoder> StartExrLayers(const ExrLayers& layers, const ExrCodec& codec, int workers,
                                                ByteSink& sink, const ExrAttributes& attributes = {});

// Writes the file encoder started, compressing on threads threads (the
// caller's among them), every row being final. False with the reason in the sink.
bool WriteWithHelpers(ExrChunkEncoder& encoder, int rows, int threads, const RowsWritten& rows_written);

}  // namespace lumbox::cli
