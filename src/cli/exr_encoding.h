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

// OpenEXR's compression threads, started with the stop signals blocked so
// that a signal interrupts the main thread's blocking write. Where they cannot
// be started (a limit on threads or address space), it compresses on the
// calling thread. Reading part files decompresses on them too.
void StartExrThreads(int threads);

}  // namespace lumbox::cli
