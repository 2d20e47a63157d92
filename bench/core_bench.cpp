#include <benchmark/benchmark.h>

#include <vector>

#include "render/frame_buffer.h"
#include "render/picture_job.h"
#include "render/render_step.h"
#include "render/shade_ray.h"
#include "render/trace_sample.h"
#include "scene/builtin_scene.h"
#include "scene/object_list.h"

namespace {

using namespace lumbox;

// The whole picture through the same path the dialog uses.
void BM_FullPicture(benchmark::State& state) {
    BuildScene();
    for (auto _ : state) {
        ResetRender();
        while (RenderStep()) {
        }
        benchmark::DoNotOptimize(GetFrameBuffer()[0]);
    }
    state.SetItemsProcessed(state.iterations() * kImageSize * kImageSize);
    DestroyScene();
}
BENCHMARK(BM_FullPicture)->Unit(benchmark::kMillisecond);

// The same picture as a job of one sample per pixel, tile by tile on one
// thread, to the frame buffer's bytes: the path of the headless renderer, by
// its packets (path 0) and one sample at a time (path 1).
void BM_PictureTiles(benchmark::State& state) {
    const Scene room = BuiltinScene();
    const PictureJob job(room, kImageSize, kImageSize, 1, true,
                         state.range(0) == 0 ? PictureJob::Path::kPackets : PictureJob::Path::kSamples);
    std::vector<float> tile(PictureJob::kTileSize * PictureJob::kTileSize * 3);
    for (auto _ : state) {
        for (int i = 0; i < job.TileCount(); ++i) {
            const TileRect r = job.Tile(i);
            job.RenderTile(r, tile.data());
            const float* c = tile.data();
            for (int y = r.y0; y < r.y1; ++y) {
                std::uint8_t* p = GetFrameBuffer() + (y * kImageSize + r.x0) * 4;
                for (int x = r.x0; x < r.x1; ++x, p += 4, c += 3)
                    for (int k = 0; k < 3; ++k) p[k] = ChannelToByte(c[k]);
            }
        }
        benchmark::DoNotOptimize(GetFrameBuffer()[0]);
    }
    state.SetItemsProcessed(state.iterations() * kImageSize * kImageSize);
}
BENCHMARK(BM_PictureTiles)->ArgName("path")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void PixelRay(Vector4& origin, Vector4& direction, int column, int row) {
    PrimaryRay(origin, direction, PixelCentre(column, kImageSize), PixelCentre(row, kImageSize));
}

// Typical pixels, each casting a shadow ray: a side of the tall block in
// shadow (column 100, row 140) and the lit floor (column 60, row 220).
void BM_ShadeRay(benchmark::State& state) {
    BuildScene();
    Vector4 origin, direction;
    PixelRay(origin, direction, int(state.range(0)), int(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(ShadeRay(origin, direction));
    DestroyScene();
}
BENCHMARK(BM_ShadeRay)->Args({100, 140})->Args({60, 220});

// One nearest-hit query per list, by its place in the query order, over
// every primary ray of the picture.
void BM_FindNearest(benchmark::State& state) {
    BuildScene();
    const ObjectList& list = GlobalScene().lists[int(state.range(0))];
    std::vector<Vector4> origins(kImageSize * kImageSize), directions(kImageSize * kImageSize);
    for (int i = 0; i < kImageSize * kImageSize; ++i)
        PixelRay(origins[i], directions[i], i % kImageSize, i / kImageSize);
    for (auto _ : state) {
        float sum = 0.0f;
        for (size_t i = 0; i < origins.size(); ++i) {
            Vector4 normal, point;
            const SceneObject* object = nullptr;
            sum += list.FindNearest(kRoomFarLimit, normal, point, object, origins[i], directions[i]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kImageSize * kImageSize);
    DestroyScene();
}
BENCHMARK(BM_FindNearest)->ArgName("list")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
