#pragma once

#include <memory>
#include <thread>

#include "cli/byte_sink.h"
#include "cli/exr_encoding.h"
#include "cli/image_encoding.h"
#include "cli/rows_mark.h"

namespace lumbox::cli {

// A picture's file written while the picture renders, by a writer thread of
// its own, as rows of tiles become final: PPM's rows in order; EXR's chunks
// compressed on the render's threads and written in order. Only for a file
// that no one sees until it is committed (a new or replacing file): a stop
// leaves nothing behind.
class BesideRender {
public:
    BesideRender() = default;
    BesideRender(const BesideRender&) = delete;
    BesideRender& operator=(const BesideRender&) = delete;
    ~BesideRender() { Finish(false); }

    // Whether a picture of format is written beside its render.
    static bool Writes(Format format) { return format == Format::kPpm || format == Format::kExr; }

    // Starts writing image (allocated, not yet rendered) into sink, which
    // may be seeked in, for a render on threads threads. False when it
    // cannot start: then the file is written after the render, and a
    // failure of the sink (EXR's header, its buffers) is told there.
    bool Start(const OutputImage& image, ByteSink& sink, int threads, const ExrCodec& codec);
    // For RenderPicture's rows_final.
    void RowsFinal(int rows, int thread) {
        if (m_exr) m_exr->EncodeReady(rows, thread);
        else m_mark.Advance(rows);
    }
    // Once the render has ended, rendered or stopped: compresses what is
    // left on the render's threads, then waits for the writer. True when it
    // wrote the whole file; else the reason is in the sink.
    bool Finish(bool rendered);

private:
    RowsMark m_mark;
    std::unique_ptr<ExrChunkEncoder> m_exr;
    std::thread m_writer;
    int m_threads = 1;
    bool m_written = false;
};

}  // namespace lumbox::cli
