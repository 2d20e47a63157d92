/*
 * Renders one rectangle of a picture by cutting it into tiles shared out among threads, each
 * working in its own slice of one buffer. A finished tile goes straight to the caller's store, so
 * no image is kept here. Progress counts the region's samples alone.
 */
#include "cli/part_render.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "render/parallel_for_tiles.h"

namespace lumbox::cli {

bool RenderRegion(const Scene& scene, const PictureSettings& s, const TileRect& region, bool unclamped,
                  const std::atomic<bool>& cancel, ProgressBar& progress, const TileStore& store,
                  int* threads_rendered) {
    constexpr int kTile = PictureJob::kTileSize;
    // The job spans the whole picture, so tile rectangles stay in picture coordinates.
    const PictureJob job(scene, s.width, s.height, s.samples, true, s.camera);
    // Rounded up for a partial tile: were kTile 32, a width of 70 would give (70 + 31) / 32 = 3.
    const int across = (region.x1 - region.x0 + kTile - 1) / kTile;
    const int down = (region.y1 - region.y0 + kTile - 1) / kTile;
    const int tiles = across * down;

    // Buffers per thread made before the threads start, as RenderPicture's.
    const std::size_t tile_floats = std::size_t(kTile) * kTile * 3;
    std::vector<float> buffers(tile_floats * std::size_t(s.threads) * (unclamped ? 2 : 1));
    // Bytes, since vector<bool> packs flags together and threads would race.
    std::vector<unsigned char> rendered(std::size_t(s.threads), 0);

    const std::uint64_t pixels = std::uint64_t(region.x1 - region.x0) * std::uint64_t(region.y1 - region.y0);
    const std::uint64_t total = pixels * std::uint64_t(s.samples);
    const int done = ParallelForTiles(
        tiles, s.threads,
        [&](int tile, int thread) {
            const int x0 = region.x0 + (tile % across) * kTile, y0 = region.y0 + (tile / across) * kTile;
            const TileRect r{x0, y0, std::min(x0 + kTile, region.x1), std::min(y0 + kTile, region.y1)};
            // The thread's next tile overwrites this slice, so store must copy what it keeps.
            float* clamped = buffers.data() + tile_floats * std::size_t(thread) * (unclamped ? 2 : 1);
            if (unclamped) {
                job.RenderTileBoth(r, clamped, clamped + tile_floats);
                store(r, clamped, clamped + tile_floats);
            } else {
                job.RenderTile(r, clamped);
                store(r, clamped, nullptr);
            }
            rendered[std::size_t(thread)] = 1;
        },
        cancel,
        [&](int finished, int count) { progress.Rendered(total * std::uint64_t(finished) / std::uint64_t(count)); });
    if (threads_rendered) *threads_rendered = int(std::count(rendered.begin(), rendered.end(), 1));
    // A cancel after the last tile still returns false, though every tile was stored.
    if (done != tiles || cancel.load()) return false;
    progress.PictureDone();
    return true;
}

}  // namespace lumbox::cli
