#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#include "cli/picture_render.h"
#include "cli/progress_bar.h"
#include "render/picture_job.h"
#include "scene/scene.h"

namespace lumbox::cli {

// Where a rendered tile of a region goes: its rectangle in the picture, and
// its means row by row (rect's width * height * 3 floats): of the samples
// clamped to [0, 1], which the bytes are made from, and, where asked for, of
// the unclamped ones (null otherwise). Called on any render thread, for
// disjoint tiles.
using TileStore = std::function<void(const TileRect& rect, const float* clamped, const float* unclamped)>;

// Renders the pixels of region, which must lie within settings' picture, in
// tiles of PictureJob::kTileSize from its top left corner, on
// settings.threads threads. Each pixel is bit for bit the same pixel of the
// whole picture: its samples are summed in their fixed order whatever the
// tiling. unclamped: also the unclamped means. Returns false when cancel
// stopped it. *threads_rendered as RenderPicture's.
bool RenderRegion(const Scene& scene, const PictureSettings& settings, const TileRect& region, bool unclamped,
                  const std::atomic<bool>& cancel, ProgressBar& progress, const TileStore& store,
                  int* threads_rendered = nullptr);

}  // namespace lumbox::cli
