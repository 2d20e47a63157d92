// Counts every heap allocation of the process while a whole picture renders.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "../support/allocation_counter.h"
#include "../support/room_scene.h"
#include "render/frame_buffer.h"
#include "render/parallel_for_tiles.h"
#include "render/picture_job.h"
#include "render/render_step.h"
#include "render/scene_mesh.h"
#include "scene/light.h"
#include "scene/builtin_scene.h"

namespace lumbox {
namespace {

using testing_scene::Room;

TEST(RenderPath, AWholePictureAllocatesNothing) {
    BuildScene();
    const long built = testing_alloc::Allocations();
    EXPECT_GT(built, 0);  // the counter does see the scene's own allocations

    ResetRender();
    int steps = 0;
    while (RenderStep()) ++steps;
    const long during = testing_alloc::Allocations() - built;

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

    const long before = testing_alloc::Allocations();
    for (int i = 0; i < job.TileCount(); ++i) job.RenderTile(job.Tile(i), tile.data());
    const auto render = [&](int index, int) {
        thread_local float out[PictureJob::kTileSize * PictureJob::kTileSize * 3];
        job.RenderTile(job.Tile(index), out);
    };
    ParallelForTiles(job.TileCount(), 1, render, cancel, [](int, int) {});
    EXPECT_EQ(testing_alloc::Allocations() - before, 0);

    // With threads, only their start-up allocates: the same as for tiles that
    // do nothing.
    long idle = testing_alloc::Allocations();
    ParallelForTiles(job.TileCount(), 4, [](int, int) {}, cancel, [](int, int) {});
    idle = testing_alloc::Allocations() - idle;
    long busy = testing_alloc::Allocations();
    ParallelForTiles(job.TileCount(), 4, render, cancel, [](int, int) {});
    busy = testing_alloc::Allocations() - busy;
    EXPECT_GT(idle, 0);
    EXPECT_EQ(busy, idle);
    DestroyScene();
}

// A mesh scene's tiles take the sample path through the hierarchy, with
// smooth normals and shadows; they too allocate nothing.
TEST(RenderPath, MeshTilesAllocateNothing) {
    Mesh mesh;
    mesh.materials.push_back({{0.1f, 0.1f, 0.1f, 0}, {0.8f, 0.5f, 0.2f, 0}, {0.3f, 0.3f, 0.3f, 0}, 20});
    const int n = 16;  // a bumpy n x n grid, so that faces shadow each other
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            mesh.positions.push_back({float(i), float((i * 7 + j * 3) % 5) * 0.3f, float(j)});
            mesh.normals.push_back({0, 1, 0});
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const std::int32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            mesh.faces.push_back({{a, c, d}, {a, c, d}, 0});     // smooth
            mesh.faces.push_back({{a, d, b}, {-1, -1, -1}, 0});  // flat
        }
    const CameraSettings camera{{8, 6, -6}, {8, 0, 8}, {0, 1, 0}, 50, 0.01f, 100};
    const Scene scene{SceneLists(), PlainLight({2, 9, 2}), {0.1f, 0.1f, 0.1f}, 0.01f, 1000.0f, camera,
                      std::make_shared<const SceneMesh>(std::move(mesh), 2)};
    const PictureJob job(scene, 96, 64, 2, true);
    ASSERT_EQ(job.TilePath(), PictureJob::Path::kSamples);
    std::vector<float> tile(PictureJob::kTileSize * PictureJob::kTileSize * 3);

    const long before = testing_alloc::Allocations();
    for (int i = 0; i < job.TileCount(); ++i) job.RenderTile(job.Tile(i), tile.data());
    EXPECT_EQ(testing_alloc::Allocations() - before, 0);
}

}  // namespace
}  // namespace lumbox
