#pragma once

#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#include "render/frame_buffer.h"
#include "render/parallel_for_tiles.h"
#include "render/picture_job.h"
#include "render/render_step.h"

namespace testing_picture {

// The dialog's whole picture into the frame buffer, step by step from a fresh
// start; the scene must be built.
inline void RenderWholePicture() {
    lumbox::ResetRender();
    while (lumbox::RenderStep() != 0) {
    }
}

// Every tile of the job on `threads` threads, as one linear image of
// width * height * 3 floats, top row first.
inline std::vector<float> RenderJob(const lumbox::PictureJob& job, int threads) {
    using lumbox::PictureJob;
    std::vector<float> image(std::size_t(job.Width()) * job.Height() * 3);
    std::vector<std::array<float, PictureJob::kTileSize * PictureJob::kTileSize * 3>> scratch(
        std::size_t(threads > 0 ? threads : 1));
    const std::atomic<bool> cancel{false};
    lumbox::ParallelForTiles(
        job.TileCount(), threads,
        [&](int index, int thread) {
            const lumbox::TileRect r = job.Tile(index);
            float* tile = scratch[std::size_t(thread)].data();
            job.RenderTile(r, tile);
            const int w = r.x1 - r.x0;
            for (int y = r.y0; y < r.y1; ++y)
                std::memcpy(&image[(std::size_t(y) * job.Width() + r.x0) * 3], tile + (y - r.y0) * w * 3,
                            sizeof(float) * w * 3);
        },
        cancel, [](int, int) {});
    return image;
}

// The bytes of an image by the frame buffer's rule.
inline std::vector<std::uint8_t> ToBytes(const std::vector<float>& image) {
    std::vector<std::uint8_t> bytes(image.size());
    for (std::size_t i = 0; i < image.size(); ++i) bytes[i] = lumbox::ChannelToByte(image[i]);
    return bytes;
}

}  // namespace testing_picture
