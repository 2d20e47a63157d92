#include <benchmark/benchmark.h>

#include <vector>

#include "render/frame_buffer.h"
#include "render/packet_picture.h"
#include "scene/camera.h"
#include "render/render_step.h"
#include "render/shade_ray.h"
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

void PixelRay(Vector4& origin, Vector4& direction, int column, int row) {
    PrimaryRay(origin, direction, float((column + 0.5) / kImageSize), float((row + 0.5) / kImageSize));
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

// One nearest-hit query per list (in query order: sphere 1, sphere 2, box,
// short block, tall block), over every primary ray of the picture.
void BM_FindNearest(benchmark::State& state) {
    BuildScene();
    ObjectList* const lists[] = {g_sphere1List, g_sphere2List, g_boxList, g_shortBlockList, g_tallBlockList};
    const ObjectList& list = *lists[state.range(0)];
    std::vector<Vector4> origins(kImageSize * kImageSize), directions(kImageSize * kImageSize);
    for (int i = 0; i < kImageSize * kImageSize; ++i)
        PixelRay(origins[i], directions[i], i % kImageSize, i / kImageSize);
    for (auto _ : state) {
        float sum = 0.0f;
        for (size_t i = 0; i < origins.size(); ++i) {
            Vector4 normal, point;
            const SceneObject* object = nullptr;
            sum += list.FindNearest(10000.0f, normal, point, object, origins[i], directions[i]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kImageSize * kImageSize);
    DestroyScene();
}
BENCHMARK(BM_FindNearest)->ArgName("list")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

namespace packet_bench {

using namespace lumbox;

// The whole picture in packets of four rays, to the bytes.
void BM_PacketPicture(benchmark::State& state) {
    BuildScene();
    const ObjectList* lists[] = {g_sphere1List, g_sphere2List, g_boxList, g_shortBlockList, g_tallBlockList};
    packet::PacketScene scene;
    scene.Build(lists, 5, {278.0f, 548.8f, 279.5f, 1.0f});
    const packet::Lighting lighting{{278.0f, 548.8f, 279.5f, 1.0f}, {10.0f, 9.0f, 5.0f}, {278, 273, -800},
                                    {0.25f, 0.4f, 0.5f}, 10000.0f, 1.5f, 0.1f};
    std::vector<float> rgb(3 * kImageSize * kImageSize);
    for (auto _ : state) {
        packet::TraceRect(scene, g_camera.GetInvViewProj(), lighting, kImageSize, kImageSize, 0, 0, kImageSize,
                          kImageSize, rgb.data());
        std::uint8_t* p = GetFrameBuffer();
        for (int i = 0; i < kImageSize * kImageSize; ++i, p += 4)
            for (int c = 0; c < 3; ++c) p[c] = ChannelToByte(rgb[3 * i + c]);
        benchmark::DoNotOptimize(GetFrameBuffer()[0]);
    }
    state.SetItemsProcessed(state.iterations() * kImageSize * kImageSize);
    DestroyScene();
}
BENCHMARK(BM_PacketPicture)->Unit(benchmark::kMillisecond);

}  // namespace packet_bench
