#include "cli/beside_render.h"

#include <system_error>
#include <vector>

#include "cli/stop_signals.h"

namespace lumbox::cli {

bool BesideRender::Start(const OutputImage& image, ByteSink& sink, int threads, const ExrCodec& codec) {
    m_threads = threads;
    if (image.format == Format::kExr) {
        m_exr = StartExrFile(image, codec, threads, sink);
        if (!m_exr) return false;
    }
    // The writer, like every thread but the main one, leaves the stop
    // signals to the main thread, which is the one that must see them.
    const StopSignalsBlocked blocked;
    try {
        m_writer = std::thread([this, &image, &sink] {
            if (m_exr) {
                m_written = m_exr->Write({});
                return;
            }
            const RowsAwaited awaited = [this](int rows) { return m_mark.Await(rows); };
            m_written = WriteImage(image, sink, true, 1, {}, nullptr, awaited);
        });
    } catch (const std::system_error&) {
        m_exr.reset();
        return false;
    }
    return true;
}

bool BesideRender::Finish(bool rendered) {
    if (!m_writer.joinable()) return m_written;
    if (m_exr && rendered) {
        // The chunks the render's threads left, on as many threads again.
        std::vector<std::thread> helpers;
        {
            const StopSignalsBlocked blocked;
            try {
                for (int i = 1; i < m_threads; ++i) helpers.emplace_back([this, i] { m_exr->EncodeRest(i); });
            } catch (const std::system_error&) {
            }
        }
        m_exr->EncodeRest(0);
        for (std::thread& t : helpers) t.join();
    } else if (m_exr) {
        m_exr->Abort();
    }
    m_mark.End();
    m_writer.join();
    m_exr.reset();
    return m_written;
}

}  // namespace lumbox::cli
