#pragma once

#include "cli/byte_sink.h"
#include "cli/image_encoding.h"

namespace lumbox::cli {

// The EXR file of image's floats, through OpenEXR, as WriteImage describes
// it. In lumbox-render this is a loadable module of its own, so that OpenEXR
// is loaded only for EXR and costs nothing at start-up; every other program
// links it in.
bool WriteExr(const OutputImage& image, ByteSink& sink, bool seekable, int threads, const RowsWritten& rows_written,
              const RowsAwaited& rows_awaited);

}  // namespace lumbox::cli
