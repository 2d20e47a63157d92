#pragma once

#include <memory>

#include "cli/byte_sink.h"
#include "cli/image_encoding.h"

namespace lumbox::cli {

// An EXR file of a picture's floats in OpenEXR's scanline format, its chunks
// (blocks of rows) compressed by whichever threads take them, each into one
// of a few slots, and written in order by one writer. A chunk's bytes depend
// only on its rows and the codec, so the file is the same on any number of
// threads. The header is written when it starts; the line table at the end.
class ExrChunkEncoder {
public:
    virtual ~ExrChunkEncoder() = default;
    // The render's threads, after each tile, with the rows from the top that
    // are final: compresses the chunks among them that are not yet taken
    // while a slot is free. Never waits. worker: below Start's workers, one
    // thread at a time each.
    virtual void EncodeReady(int rows_final, int worker) = 0;
    // Any thread: the rows from the top that are final, without compressing.
    virtual void RowsFinal(int rows) = 0;
    // Once every row is final, on up to Start's workers threads at once,
    // each with its own worker: the chunks not yet taken, waiting for free
    // slots. Returns when none is left or the writing has ended.
    virtual void EncodeRest(int worker) = 0;
    // On one thread: writes the chunks in order as they are compressed
    // (compressing those whose rows are final and that no one has taken),
    // then the line table. rows_written, if given, is told the rows written.
    // False with the reason in the sink.
    virtual bool Write(const RowsWritten& rows_written) = 0;
    // No more rows will come (a stop): Write and EncodeRest return, Write false.
    virtual void Abort() = 0;
};

// Starts the EXR file of image (allocated; its rows need not be final yet)
// in sink, which must be seekable and at the file's start, with every buffer
// the encoding needs. nullptr with the reason in sink.
std::unique_ptr<ExrChunkEncoder> StartExrFile(const OutputImage& image, const ExrCodec& codec, int workers,
                                              ByteSink& sink);

// The EXR file of image's floats, every row final, as WriteImage describes
// it, compressed on threads threads (the caller's among them). In
// lumbox-render this is a loadable module of its own, so that OpenEXR is
// loaded only for EXR and costs nothing at start-up; every other program
// links it in.
bool WriteExr(const OutputImage& image, ByteSink& sink, bool seekable, int threads, const ExrCodec& codec,
              const RowsWritten& rows_written);

// OpenEXR's own threads, on which the merge's reading of part files
// decompresses (writing uses the chunk encoder's threads instead), started
// with the stop signals blocked so that a signal interrupts the main thread's
// blocking write. Where they cannot be started (a limit on threads or address
// space), it decompresses on the calling thread.
void StartExrThreads(int threads);

}  // namespace lumbox::cli
