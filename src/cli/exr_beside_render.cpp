#include "cli/exr_beside_render.h"

#include <system_error>

#include "cli/stop_signals.h"

namespace lumbox::cli {

bool ExrBesideRender::Start(const OutputImage& image, ByteSink& sink, int threads) {
    // The writer, like OpenEXR's threads, leaves the stop signals to the
    // main thread, which is the one that must see them.
    const StopSignalsBlocked blocked;
    try {
        m_writer = std::thread([this, &image, &sink, threads] {
            const RowsAwaited awaited = [this](int rows) { return m_mark.Await(rows); };
            m_written = WriteImage(image, sink, true, threads, {}, nullptr, awaited);
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool ExrBesideRender::Finish() {
    m_mark.End();
    if (m_writer.joinable()) m_writer.join();
    return m_written;
}

}  // namespace lumbox::cli
