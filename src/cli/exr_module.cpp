#include "cli/exr_module.h"

#include "cli/exr_encoding.h"

extern "C" __attribute__((visibility("default"))) bool lumbox_write_exr(const lumbox::cli::OutputImage* image,
                                                                       lumbox::cli::ByteSink* sink, bool seekable,
                                                                       int threads,
                                                                       const lumbox::cli::RowsWritten* rows_written,
                                                                       const lumbox::cli::RowsAwaited* rows_awaited) {
    return lumbox::cli::WriteExr(*image, *sink, seekable, threads, *rows_written, *rows_awaited);
}
