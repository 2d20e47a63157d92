#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "cli/image_encoding.h"
#include "render/picture_job.h"
#include "render/tile_pool.h"
#include "scene/scene.h"
#include "view/view_camera.h"
#include "view/view_job.h"

namespace lumbox::view {

// A finished pass: the picture of camera at its size after samples samples,
// as 0xffRRGGBB words (QImage's RGB32), top row first.
struct ViewFrame {
    std::uint64_t generation = 0;
    CameraSettings camera{};
    int width = 0, height = 0;
    int samples = 0;
    double passSeconds = 0;  // how long the pass that added the last sample took
    std::chrono::steady_clock::time_point finishedAt{};  // when that pass ended
    std::vector<std::uint32_t> pixels;
};

// Renders on its own thread, one sample per pixel a pass, the newest request
// only. A request cancels the pass in flight tile by tile and starts again at
// one sample; without a new one, passes add samples in the fixed order up to
// the limit. Finished passes are handed over through three buffers, so neither
// side waits for the other's pixels: the next frame renders while the window
// paints the last. The scene must outlive it unchanged. A loaded scene's
// planes are fitted to each camera's eye (FitPlanes) on a copy of its
// settings, as lumbox-render fits them to its --eye, so that a model is not
// cut off by the far limit as the eye backs away and a picture is the one
// its command line gives.
class ViewRenderer {
public:
    // frameReady is called on the render thread after each finished pass; it
    // must only schedule a TakeFrame on the caller's thread.
    ViewRenderer(const Scene& scene, int sampleLimit, int threads, std::function<void()> frameReady);
    ~ViewRenderer();  // cancels the pass in flight and joins the thread
    ViewRenderer(const ViewRenderer&) = delete;
    ViewRenderer& operator=(const ViewRenderer&) = delete;

    // From then on only this camera and size are rendered; generation must
    // grow with every call. width and height lie in 1 .. PictureJob::kMaxSize.
    void Request(const CameraSettings& camera, int width, int height, std::uint64_t generation);

    // Swaps the newest finished frame into frame, if there is one newer than
    // what frame holds; the buffer frame held is reused.
    bool TakeFrame(ViewFrame& frame);

    // The picture as the last finished pass left it, for format (bytes from
    // the clamped sums, EXR floats from the unclamped ones), with what it
    // shows. Waits for the pass in flight. False before the first pass of the
    // newest request has finished.
    bool Snapshot(cli::Format format, cli::OutputImage& image, CameraSettings& camera, int& samples);

    int SampleLimit() const { return m_limit; }

    // For tests, a clock they control: from now on only passes more passes
    // start until the next call; negative, as at first, for no bound.
    void LimitPasses(int passes);

private:
    struct Order {
        CameraSettings camera;
        int width, height;
        std::uint64_t generation;
    };
    void Run();
    // Waits for a request or a pass to do; false once stopping.
    bool AwaitWork(Order& request, bool& fresh);
    void Start(const Order& request);  // a new camera or size: the picture starts again
    bool Pass();  // one sample more into m_back; false when cancelled
    void Publish();

    const Scene& Rendered() const { return m_fitted ? *m_fitted : m_scene; }

    const Scene& m_scene;
    std::optional<Scene> m_fitted;  // a loaded scene's, its planes the render thread's
    const int m_limit;
    const std::function<void()> m_frameReady;
    TilePool m_pool;  // the passes' threads, kept warm between them

    std::mutex m_mutex;  // guards m_pending, m_stop, m_ready, m_readyFresh
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_hasPending = false;
    Order m_pending{};
    ViewFrame m_ready;
    bool m_readyFresh = false;
    int m_passBudget = -1;
    std::atomic<bool> m_cancel{false};  // a newer request or the end: stop handing out tiles
    std::chrono::steady_clock::time_point m_firstEnded{};  // the last first pass's end
    int m_passSamples = 0;  // the render thread's: samples after the last complete pass

    // The render thread's, and Snapshot's while it holds m_passMutex.
    std::mutex m_passMutex;
    Order m_current{};
    std::unique_ptr<ViewJob> m_job;
    ViewFrame m_back;

    std::thread m_thread;
};

}  // namespace lumbox::view
