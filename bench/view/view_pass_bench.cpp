// Where a viewer frame's render pass goes, without a window, on every CPU:
// waking the pool and handing out tiles (tiles that do nothing), the first
// pass of a camera by tile side, the same with no conversion to the window's
// words, what keeping sums on every frame would cost instead, and a pass of
// the still picture that adds one sample. Real time; the minimum of the
// repetitions is the least disturbed by the rest of the machine. Run unpinned.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "cli/options.h"
#include "render/frame_buffer.h"
#include "render/parallel_for_tiles.h"
#include "render/picture_job.h"
#include "render/tile_pool.h"
#include "scene/builtin_scene.h"
#include "scene/scene.h"
#include "view/view_camera.h"
#include "view/view_job.h"

namespace {

using namespace lumbox;
using lumbox::view::ViewJob;

// The room, built once as the programs build it.
const Scene& Room() {
    static const Scene room = BuiltinScene();
    return room;
}

const int kThreads = cli::AvailableCpus();
const std::atomic<bool> kNever{false};

struct Size {
    int width, height;
};
constexpr Size kSizes[] = {{1280, 720}, {1920, 1080}, {3840, 2160}};

Size SizeOf(const benchmark::State& state) { return kSizes[state.range(0)]; }

void Frames(benchmark::State& state, const Size& s) {
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["Mrays/s"] = benchmark::Counter(double(state.iterations()) * s.width * s.height / 1e6,
                                                   benchmark::Counter::kIsRate);
}

// A run of count tiles that do nothing: the pool's wake-up and hand-out.
void BM_EmptyTiles(benchmark::State& state) {
    TilePool pool(kThreads);
    const int count = int(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(pool.Run(count, [](int, int) {}, kNever));
}
BENCHMARK(BM_EmptyTiles)->ArgName("tiles")->Arg(15)->Arg(900)->Arg(8100)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same with threads started for each run, as lumbox-render does once.
void BM_EmptyTilesStartingThreads(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(ParallelForTiles(count, kThreads, [](int, int) {}, kNever, [](int, int) {}));
}
BENCHMARK(BM_EmptyTilesStartingThreads)->ArgName("tiles")->Arg(15)->Arg(900)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A camera's first pass, to the window's words, by tile side (0: the side
// the viewer picks), a new camera each frame as in a flight.
void BM_FirstPass(benchmark::State& state) {
    const Size s = SizeOf(state);
    TilePool pool(kThreads);
    ViewJob job(Room(), s.width, s.height, 64, pool.Threads(), int(state.range(1)));
    std::vector<std::uint32_t> words(std::size_t(s.width) * s.height);
    CameraSettings camera = kBuiltinCamera;
    for (auto _ : state) {
        camera = view::Orbit(camera, 0.002, 0);
        job.SetCamera(camera);
        pool.Run(job.TileCount(), [&](int i, int t) { job.PassTile(i, t, words.data()); }, kNever);
        job.EndPass(true);
    }
    Frames(state, s);
    state.counters["side"] = job.TileSide();
    DestroyScene();
}
BENCHMARK(BM_FirstPass)
    ->ArgNames({"size", "side"})
    ->ArgsProduct({{0}, {0, 8, 16, 32, 64}})
    ->ArgsProduct({{1, 2}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The first pass's tiles alone, no conversion: PictureJob::RenderTile on
// 32-pixel tiles into each thread's buffer.
void BM_FirstPassNoConversion(benchmark::State& state) {
    const Size s = SizeOf(state);
    TilePool pool(kThreads);
    const PictureJob job(Room(), s.width, s.height, 1, true);
    std::vector<float> tiles(std::size_t(pool.Threads()) * PictureJob::kTileSize * PictureJob::kTileSize * 3);
    for (auto _ : state)
        pool.Run(job.TileCount(), [&](int i, int t) {
            job.RenderTile(job.Tile(i), tiles.data() + std::size_t(t) * PictureJob::kTileSize * PictureJob::kTileSize * 3);
        }, kNever);
    Frames(state, s);
    DestroyScene();
}
BENCHMARK(BM_FirstPassNoConversion)->ArgName("size")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A first pass that also starts the sums (48 bytes a pixel) and converts
// from them, as every frame did before first passes kept none.
void BM_FirstPassThroughSums(benchmark::State& state) {
    const Size s = SizeOf(state);
    TilePool pool(kThreads);
    const PictureJob job(Room(), s.width, s.height, 64, true);
    const std::size_t pixels = std::size_t(s.width) * s.height;
    std::vector<double> clamped(pixels * 3), unclamped(pixels * 3);
    std::vector<std::uint32_t> words(pixels);
    for (auto _ : state)
        pool.Run(job.TileCount(), [&](int i, int) {
            const TileRect r = job.Tile(i);
            job.AccumulateTile(r, 0, 1, clamped.data(), unclamped.data());
            for (int y = r.y0; y < r.y1; ++y)
                for (int x = r.x0; x < r.x1; ++x) {
                    const double* sum = clamped.data() + 3 * (std::size_t(y) * s.width + x);
                    words[std::size_t(y) * s.width + x] = 0xff000000u |
                                                          std::uint32_t(ChannelToByte(PictureJob::MeanOf(sum[0], 1))) << 16 |
                                                          std::uint32_t(ChannelToByte(PictureJob::MeanOf(sum[1], 1))) << 8 |
                                                          ChannelToByte(PictureJob::MeanOf(sum[2], 1));
                }
        }, kNever);
    Frames(state, s);
    DestroyScene();
}
BENCHMARK(BM_FirstPassThroughSums)->ArgName("size")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// One sample more into the still picture's sums, and its words.
void BM_StillPass(benchmark::State& state) {
    const Size s = SizeOf(state);
    TilePool pool(kThreads);
    ViewJob job(Room(), s.width, s.height, 1024, pool.Threads());
    std::vector<std::uint32_t> words(std::size_t(s.width) * s.height);
    const auto pass = [&] {
        if (job.Samples() > 0) job.PrepareSums();
        pool.Run(job.TileCount(), [&](int i, int t) { job.PassTile(i, t, words.data()); }, kNever);
        job.EndPass(true);
    };
    // From two samples on, each pass adds one.
    const auto start = [&] {
        job.SetCamera(kBuiltinCamera);
        pass();
        pass();
    };
    start();
    for (auto _ : state) {
        if (job.Samples() == job.SampleLimit()) {
            state.PauseTiming();
            start();
            state.ResumeTiming();
        }
        pass();
    }
    Frames(state, s);
    DestroyScene();
}
BENCHMARK(BM_StillPass)->ArgName("size")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
