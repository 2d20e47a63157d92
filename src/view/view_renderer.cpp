#include "view/view_renderer.h"

#include <algorithm>
#include <chrono>

#include "render/frame_buffer.h"
#include "render/tile_pool.h"
#include "scene/camera.h"

namespace lumbox::view {
namespace {

std::uint32_t Rgb32(const double* clampedSums, int samples) {
    std::uint32_t word = 0xff000000u;
    for (int c = 0; c < 3; ++c) word |= std::uint32_t(ChannelToByte(PictureJob::MeanOf(clampedSums[c], samples))) << (16 - 8 * c);
    return word;
}

}  // namespace

ViewRenderer::ViewRenderer(int sampleLimit, int threads, std::function<void()> frameReady)
    : m_limit(sampleLimit), m_frameReady(std::move(frameReady)), m_pool(std::max(threads, 1)) {
    m_thread = std::thread([this] { Run(); });
}

ViewRenderer::~ViewRenderer() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_cancel = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ViewRenderer::Request(const CameraSettings& camera, int width, int height, std::uint64_t generation) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_pending = {camera, width, height, generation};
        m_hasPending = true;
        m_cancel = true;
    }
    m_wake.notify_all();
}

void ViewRenderer::LimitPasses(int passes) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_passBudget = passes;
    }
    m_wake.notify_all();
}

bool ViewRenderer::TakeFrame(ViewFrame& frame) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_readyFresh) return false;
    m_readyFresh = false;
    // Passes finish in order, so the ready frame is never older than frame.
    if (m_ready.generation < frame.generation ||
        (m_ready.generation == frame.generation && m_ready.samples <= frame.samples))
        return false;
    std::swap(frame, m_ready);
    return true;
}

void ViewRenderer::Run() {
    for (;;) {
        Order request{};
        bool fresh = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] {
                return m_stop || (m_passBudget != 0 && (m_hasPending || (m_samples > 0 && m_samples < m_limit)));
            });
            if (m_stop) break;
            if (m_passBudget > 0) --m_passBudget;
            if (m_hasPending) {
                request = m_pending;
                fresh = true;
                m_hasPending = false;
                m_cancel = false;
            }
        }
        if (fresh) Start(request);
        if (Pass()) Publish();
    }
}

void ViewRenderer::Start(const Order& request) {
    const std::lock_guard<std::mutex> lock(m_passMutex);
    const bool resized = !m_job || request.width != m_current.width || request.height != m_current.height;
    m_current = request;
    m_job = std::make_unique<PictureJob>(request.width, request.height, m_limit, true, request.camera);
    if (resized) {
        // Freed first, so that two sizes' sums are never held at once. The
        // first pass writes them, so a new camera needs no clearing.
        const std::size_t channels = std::size_t(request.width) * request.height * 3;
        m_clampedSums = {};
        m_unclampedSums = {};
        m_clampedSums.resize(channels);
        m_unclampedSums.resize(channels);
    }
    m_samples = 0;
}

bool ViewRenderer::Pass() {
    const std::lock_guard<std::mutex> lock(m_passMutex);
    const auto start = std::chrono::steady_clock::now();
    const PictureJob& job = *m_job;
    const int sample = m_samples, width = job.Width();
    m_back.pixels.resize(std::size_t(width) * job.Height());
    std::uint32_t* pixels = m_back.pixels.data();
    double* clamped = m_clampedSums.data();
    double* unclamped = m_unclampedSums.data();
    const int done = m_pool.Run(
        job.TileCount(),
        [&](int index, int) {
            const TileRect r = job.Tile(index);
            job.AccumulateTile(r, sample, 1, clamped, unclamped);
            for (int y = r.y0; y < r.y1; ++y)
                for (int x = r.x0; x < r.x1; ++x) {
                    const std::size_t at = std::size_t(y) * width + x;
                    pixels[at] = Rgb32(clamped + 3 * at, sample + 1);
                }
        },
        m_cancel);
    if (done != job.TileCount()) {
        m_samples = -1;  // some pixels hold a sample more than others
        return false;
    }
    m_samples = sample + 1;
    m_back.generation = m_current.generation;
    m_back.camera = m_current.camera;
    m_back.width = width;
    m_back.height = job.Height();
    m_back.samples = m_samples;
    m_back.finishedAt = std::chrono::steady_clock::now();
    m_back.passSeconds = std::chrono::duration<double>(m_back.finishedAt - start).count();
    return true;
}

void ViewRenderer::Publish() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::swap(m_back, m_ready);
        m_readyFresh = true;
    }
    m_frameReady();
}

bool ViewRenderer::Snapshot(cli::Format format, cli::OutputImage& image, CameraSettings& camera, int& samples) {
    const std::lock_guard<std::mutex> lock(m_passMutex);
    if (!m_job || m_samples <= 0) return false;
    const int width = m_job->Width(), height = m_job->Height();
    if (!image.Allocate(format, width, height)) return false;
    for (int y = 0; y < height; ++y) {
        const std::size_t row = std::size_t(y) * width * 3;
        if (cli::TakesBytes(format)) {
            std::uint8_t* out = image.bytes.scanLine(y);
            for (int i = 0; i < width * 3; ++i)
                out[i] = ChannelToByte(PictureJob::MeanOf(m_clampedSums[row + i], m_samples));
        } else {
            float* out = image.floats.data() + row;
            for (int i = 0; i < width * 3; ++i) out[i] = PictureJob::MeanOf(m_unclampedSums[row + i], m_samples);
        }
    }
    camera = m_current.camera;
    samples = m_samples;
    return true;
}

}  // namespace lumbox::view
