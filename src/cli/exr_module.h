#pragma once

#include <memory>
#include <string>

#include "cli/byte_sink.h"
#include "cli/exr_encoding.h"
#include "cli/image_encoding.h"
#include "cli/part_exr.h"

// What lumbox-render's EXR module offers: its functions in one table, found
// by dlsym under one name. Both sides are built from the same headers by the
// same build, so the table passes C++ types as they are.
namespace lumbox::cli {

struct ExrModuleEntries {
    bool (*write_exr)(const OutputImage& image, ByteSink& sink, bool seekable, int threads, const ExrCodec& codec,
                      const RowsWritten& rows_written);
    std::unique_ptr<ExrChunkEncoder> (*start_exr_file)(const OutputImage& image, const ExrCodec& codec,
                                                       int workers, ByteSink& sink);
    void (*start_exr_threads)(int threads);
    bool (*write_part_file)(const PartSettings& settings, const PartPixels& pixels, ByteSink& sink, bool seekable,
                            int threads);
    PartExrFile* (*open_part)(const std::string& path, PartSettings* settings, PartFault* fault,
                              std::string* reason);
    bool (*read_part_rows)(PartExrFile* file, const TileRect& rect, int y0, int y1, bool clamped, float* rgb,
                           PartFault* fault, std::string* reason);
    void (*close_part)(PartExrFile* file);
};

}  // namespace lumbox::cli

extern "C" {
using LumboxExrModuleFn = const lumbox::cli::ExrModuleEntries* (*)();
inline constexpr const char kLumboxExrModuleName[] = "lumbox_exr_module";
}
