#include <benchmark/benchmark.h>

#include "render/frame_buffer.h"
#include "render/render_step.h"
#include "scene/builtin_scene.h"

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

}  // namespace
