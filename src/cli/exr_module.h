#pragma once

#include "cli/byte_sink.h"
#include "cli/image_encoding.h"

// The one entry of lumbox-render's EXR module: WriteExr under a name that
// dlsym finds. Both sides are built from the same headers by the same build.
extern "C" {
using LumboxWriteExrFn = bool (*)(const lumbox::cli::OutputImage* image, lumbox::cli::ByteSink* sink, bool seekable,
                                  int threads, const lumbox::cli::RowsWritten* rows_written,
                                  const lumbox::cli::RowsAwaited* rows_awaited);
inline constexpr const char kLumboxWriteExrName[] = "lumbox_write_exr";
}
