// Counts every heap allocation of the process while a whole picture renders.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "../support/room_scene.h"
#include "render/frame_buffer.h"
#include "render/parallel_for_tiles.h"
#include "render/picture_job.h"
#include "render/render_step.h"
#include "scene/builtin_scene.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace lumbox {
namespace {

using testing_scene::Room;

TEST(RenderPath, AWholePictureAllocatesNothing) {
    BuildScene();
    const long built = g_allocations;
    EXPECT_GT(built, 0);  // the counter does see the scene's own allocations

    ResetRender();
    int steps = 0;
    while (RenderStep()) ++steps;
    const long during = g_allocations - built;

    EXPECT_EQ(steps + 1, 65536);
    EXPECT_EQ(during, 0);
    DestroyScene();
}

// The job allocates once, up front; its tiles and the scheduler's loop
// allocate nothing, so a render costs the same few allocations for the
// threads whatever it draws.
TEST(RenderPath, TilesAndTheirSchedulerAllocateNothing) {
    BuildScene();
    const PictureJob job(Room(), 300, 200, 2, true);
    std::vector<float> tile(PictureJob::kTileSize * PictureJob::kTileSize * 3);
    const std::atomic<bool> cancel{false};

    const long before = g_allocations;
    for (int i = 0; i < job.TileCount(); ++i) job.RenderTile(job.Tile(i), tile.data());
    const auto render = [&](int index, int) {
        thread_local float out[PictureJob::kTileSize * PictureJob::kTileSize * 3];
        job.RenderTile(job.Tile(index), out);
    };
    ParallelForTiles(job.TileCount(), 1, render, cancel, [](int, int) {});
    EXPECT_EQ(g_allocations - before, 0);

    // With threads, only their start-up allocates: the same as for tiles that
    // do nothing.
    long idle = g_allocations;
    ParallelForTiles(job.TileCount(), 4, [](int, int) {}, cancel, [](int, int) {});
    idle = g_allocations - idle;
    long busy = g_allocations;
    ParallelForTiles(job.TileCount(), 4, render, cancel, [](int, int) {});
    busy = g_allocations - busy;
    EXPECT_GT(idle, 0);
    EXPECT_EQ(busy, idle);
    DestroyScene();
}

}  // namespace
}  // namespace lumbox
