#pragma once

#include <thread>

#include "cli/byte_sink.h"
#include "cli/image_encoding.h"
#include "cli/rows_mark.h"

namespace lumbox::cli {

// EXR written on a thread of its own while the picture renders, the rows
// handed over as they become final, so that OpenEXR compresses beside the
// render. Only for a file that no one sees until it is committed (a new or
// replacing file): a stop leaves nothing behind.
class ExrBesideRender {
public:
    ExrBesideRender() = default;
    ExrBesideRender(const ExrBesideRender&) = delete;
    ExrBesideRender& operator=(const ExrBesideRender&) = delete;
    ~ExrBesideRender() { Finish(); }

    // Starts writing image (allocated, not yet rendered) into sink, which
    // may be seeked in. False when no thread could be started: then the file
    // is written after the render, as for any other target.
    bool Start(const OutputImage& image, ByteSink& sink, int threads);
    // For RenderPicture's rows_final.
    void RowsFinal(int rows) { m_mark.Advance(rows); }
    // Once the render has ended, finished or stopped: waits for the writer.
    // True when it wrote the whole file; else the reason is in the sink.
    bool Finish();

private:
    RowsMark m_mark;
    std::thread m_writer;
    bool m_written = false;
};

}  // namespace lumbox::cli
