#include "view/view_renderer.h"

#include <algorithm>

#include "open/open_scene.h"
#include "render/frame_buffer.h"

namespace lumbox::view {
namespace {

// How long a camera's first frame waits for the next change before the
// still picture starts gathering samples. A camera that moves (a drag, a
// wheel, a held key) changes again well within it, so a flight does not
// start sums only to drop them; a still picture starts imperceptibly later.
constexpr std::chrono::milliseconds kSettle{10};

}  // namespace

ViewRenderer::ViewRenderer(const Scene& scene, int sampleLimit, int threads, std::function<void()> frameReady)
    : m_scene(scene), m_limit(sampleLimit), m_frameReady(std::move(frameReady)), m_pool(std::max(threads, 1)) {
    if (scene.mesh) m_fitted.emplace(LoadedSceneCopy(scene));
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

bool ViewRenderer::AwaitWork(Order& request, bool& fresh) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto accumulating = [this] { return m_job && m_passSamples > 0 && m_passSamples < m_limit; };
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || (m_passBudget != 0 && (m_hasPending || accumulating())); });
        if (m_stop) return false;
        const auto settled = m_firstEnded + kSettle;
        if (m_hasPending || m_passSamples != 1 || std::chrono::steady_clock::now() >= settled) break;
        m_wake.wait_until(lock, settled, [this] { return m_stop || m_hasPending; });
    }
    if (m_passBudget > 0) --m_passBudget;
    fresh = m_hasPending;
    if (fresh) {
        request = m_pending;
        m_hasPending = false;
        m_cancel = false;
    }
    return true;
}

void ViewRenderer::Run() {
    Order request{};
    bool fresh = false;
    while (AwaitWork(request, fresh)) {
        if (fresh) Start(request);
        if (Pass()) Publish();
    }
}

void ViewRenderer::Start(const Order& request) {
    const std::lock_guard<std::mutex> lock(m_passMutex);
    // No pass reads the planes now: the jobs of the last camera are dropped below.
    if (m_fitted) FitPlanes(*m_fitted, request.camera.eye);
    if (!m_job || request.width != m_job->Width() || request.height != m_job->Height()) {
        // Freed first, so that two sizes' sums are never held at once.
        m_job.reset();
        m_job = std::make_unique<ViewJob>(Rendered(), request.width, request.height, m_limit, m_pool.Threads());
    }
    m_job->SetCamera(request.camera);
    m_current = request;
    m_passSamples = 0;
}

bool ViewRenderer::Pass() {
    const std::lock_guard<std::mutex> lock(m_passMutex);
    const auto start = std::chrono::steady_clock::now();
    ViewJob& job = *m_job;
    const std::size_t pixels = std::size_t(job.Width()) * job.Height();
    if (m_back.pixels.size() != pixels) {
        m_back.pixels = {};  // another size's, freed before the new one is made
        m_back.pixels.resize(pixels);
    }
    std::uint32_t* words = m_back.pixels.data();
    const bool first = job.Samples() == 0;
    if (!first) job.PrepareSums();
    const int done = m_pool.Run(
        job.TileCount(), [&](int index, int thread) { job.PassTile(index, thread, words); }, m_cancel);
    const bool complete = done == job.TileCount();
    job.EndPass(complete);
    if (!complete) return false;
    m_passSamples = job.Samples();
    m_back.generation = m_current.generation;
    m_back.camera = m_current.camera;
    m_back.width = job.Width();
    m_back.height = job.Height();
    m_back.samples = job.Samples();
    m_back.finishedAt = std::chrono::steady_clock::now();
    m_back.passSeconds = std::chrono::duration<double>(m_back.finishedAt - start).count();
    if (first) m_firstEnded = m_back.finishedAt;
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
    if (!m_job || m_job->Samples() == 0) return false;
    ViewJob& job = *m_job;
    if (!job.SumsCurrent()) {
        // A first pass keeps no sums: they are made now, on the pool, which
        // is free while this thread holds the pass lock.
        job.PrepareSums();
        const std::atomic<bool> never{false};
        m_pool.Run(job.TileCount(), [&](int index, int) { job.CatchUpTile(index); }, never);
        job.EndCatchUp();
    }
    const int width = job.Width(), height = job.Height();
    if (!image.Allocate(format, width, height)) return false;
    const bool bytes = cli::TakesBytes(format);
    for (int y = 0; y < height; ++y) {
        const std::size_t row = std::size_t(y) * width * 3;
        if (bytes) {
            std::uint8_t* out = image.ByteRow(y);
            for (int i = 0; i < width * 3; ++i) out[i] = ChannelToByte(job.Mean(true, row + i));
        } else {
            float* out = image.floats.data() + row;
            for (int i = 0; i < width * 3; ++i) out[i] = job.Mean(false, row + i);
        }
    }
    camera = job.Camera();
    samples = job.Samples();
    return true;
}

}  // namespace lumbox::view
