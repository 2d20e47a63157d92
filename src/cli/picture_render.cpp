#include "cli/picture_render.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cli/options.h"
#include "cli/sha256_hex.h"
#include "render/parallel_for_tiles.h"
#include "render/picture_job.h"

namespace lumbox::cli {
namespace {

// Copies one rendered tile into the picture, each pixel as a scale x scale
// block of three channels, each converted by convert; stride is in channels.
template <typename Channel, typename Convert>
void StoreTile(const TileRect& r, const float* rgb, int scale, Channel* base, std::size_t stride,
               Convert convert) {
    for (int y = r.y0; y < r.y1; ++y) {
        for (int x = r.x0; x < r.x1; ++x, rgb += 3) {
            const Channel px[3] = {convert(rgb[0]), convert(rgb[1]), convert(rgb[2])};
            for (int dy = 0; dy < scale; ++dy) {
                Channel* out = base + std::size_t(y * scale + dy) * stride + std::size_t(x) * scale * 3;
                for (int dx = 0; dx < scale; ++dx, out += 3) std::memcpy(out, px, sizeof px);
            }
        }
    }
}

}  // namespace

bool RenderPicture(const Scene& scene, const PictureSettings& s, OutputImage& image,
                   const std::atomic<bool>& cancel, ProgressBar& progress, int* threads_rendered,
                   const RowsFinal& rows_final) {
    const bool bytes = TakesBytes(image.format);
    // Bytes come from the mean of clamped samples; EXR keeps the radiance.
    const PictureJob job(scene, s.width, s.height, s.samples, bytes, s.camera);
    const int tiles = job.TileCount();
    const int tiles_x = (s.width + PictureJob::kTileSize - 1) / PictureJob::kTileSize;
    const int tile_rows = tiles / tiles_x;

    // One tile buffer per thread, made before the threads start: the loop
    // itself allocates nothing and the threads share only the picture.
    const std::size_t tile_floats = std::size_t(PictureJob::kTileSize) * PictureJob::kTileSize * 3;
    std::vector<float> buffers(tile_floats * std::size_t(s.threads));
    // One flag per thread, each written only by its own thread.
    std::vector<unsigned char> rendered(std::size_t(s.threads), 0);
    std::uint8_t* byte_base = bytes ? image.bytes.data() : nullptr;
    float* float_base = bytes ? nullptr : image.floats.data();
    const std::size_t stride = image.RowChannels();

    // For an encoder: the tiles each row of tiles still lacks, and how many
    // rows of tiles from the top are whole. Whoever completes a row moves the
    // mark over every whole row below it.
    std::vector<std::atomic<int>> tiles_left(rows_final ? std::size_t(tile_rows) : 0);
    for (std::atomic<int>& left : tiles_left) left.store(tiles_x, std::memory_order_relaxed);
    std::atomic<int> whole_rows{0};
    const auto tile_done = [&](int tile, int thread) {
        if (tiles_left[std::size_t(tile / tiles_x)].fetch_sub(1, std::memory_order_acq_rel) == 1) {
            int mark = whole_rows.load(std::memory_order_acquire);
            while (mark < tile_rows && tiles_left[std::size_t(mark)].load(std::memory_order_acquire) == 0) {
                if (whole_rows.compare_exchange_weak(mark, mark + 1, std::memory_order_acq_rel)) ++mark;
            }
        }
        const int rows = std::min(whole_rows.load(std::memory_order_acquire) * PictureJob::kTileSize, s.height);
        rows_final(rows * s.scale, thread);
    };

    const std::uint64_t total = std::uint64_t(s.width) * std::uint64_t(s.height) * std::uint64_t(s.samples);
    const int done = ParallelForTiles(
        tiles, s.threads,
        [&](int tile, int thread) {
            const TileRect r = job.Tile(tile);
            float* rgb = buffers.data() + tile_floats * std::size_t(thread);
            job.RenderTile(r, rgb);
            rendered[std::size_t(thread)] = 1;
            if (bytes) {
                StoreTile(r, rgb, s.scale, byte_base, stride, ChannelToByte);
            } else {
                StoreTile(r, rgb, s.scale, float_base, stride, [](float v) { return v; });
            }
            if (rows_final) tile_done(tile, thread);
        },
        cancel, [&](int finished, int count) { progress.Rendered(total * std::uint64_t(finished) / std::uint64_t(count)); });
    if (threads_rendered) *threads_rendered = int(std::count(rendered.begin(), rendered.end(), 1));
    if (done != tiles || cancel.load()) return false;
    progress.PictureDone();
    return true;
}

ProgressWork PictureWork(const PictureSettings& s, Format format, int pictures) {
    // What encoding and writing one pixel of the file costs, in rays traced on
    // one thread, as measured here: PNG's bands on every thread (most of them
    // during the render, what is left counted here), the PPM writer on one
    // thread, EXR's chunks deflated on every thread (on noisy pictures).
    double rays_per_pixel = 0.1;
    int encoder_threads = s.threads;
    switch (format) {
    case Format::kPng: break;
    case Format::kPpm:
        rays_per_pixel = 0.25;
        encoder_threads = 1;
        break;
    case Format::kExr:
        rays_per_pixel = 1.2;
        break;
    }
    // The render's speed grows with its threads up to the CPUs there are.
    const int render_threads = std::max(std::min(s.threads, AvailableCpus()), 1);
    const double pixels = double(s.width) * s.height * s.scale * s.scale;
    ProgressWork work;
    work.rays_per_picture = std::uint64_t(s.width) * std::uint64_t(s.height) * std::uint64_t(s.samples);
    work.pictures = pictures;
    work.write_rays = std::uint64_t(pixels * rays_per_pixel * render_threads / std::min(encoder_threads, render_threads));
    return work;
}

namespace {

// The dialog's own camera, to the bit: only its picture is the frame buffer.
bool IsBuiltinCamera(const CameraSettings& camera) {
    static_assert(sizeof(CameraSettings) == 12 * sizeof(float), "settings without padding");
    return std::memcmp(&camera, &kBuiltinCamera, sizeof camera) == 0;
}

}  // namespace

std::string PictureSha256(const PictureSettings& s, const OutputImage& image, std::string* label) {
    sha256_ctx hash;
    sha256_init(&hash);
    const bool bytes = TakesBytes(image.format);
    const bool frame_buffer = bytes && s.width == kImageSize && s.height == kImageSize && s.samples == 1 &&
                              s.room && IsBuiltinCamera(s.camera);
    *label = frame_buffer ? "frame buffer" : bytes ? "pixel bytes" : "pixel floats";
    std::vector<std::uint8_t> row(std::size_t(s.width) * (bytes ? (frame_buffer ? 4 : 3) : 12));
    for (int y = 0; y < s.height; ++y) {
        std::uint8_t* out = row.data();
        for (int x = 0; x < s.width; ++x) {
            if (bytes) {
                const std::uint8_t* px = image.ByteRow(y * s.scale) + std::size_t(x) * s.scale * 3;
                std::memcpy(out, px, 3);
                out += 3;
                if (frame_buffer) *out++ = 0;
            } else {
                const float* px = image.floats.data() + (std::size_t(y * s.scale) * image.width + std::size_t(x) * s.scale) * 3;
                for (int ch = 0; ch < 3; ++ch) {
                    std::uint32_t bits;
                    std::memcpy(&bits, &px[ch], sizeof bits);
                    for (int i = 0; i < 4; ++i) *out++ = std::uint8_t(bits >> (8 * i));  // little-endian
                }
            }
        }
        sha256_update(&hash, row.size(), row.data());
    }
    return Sha256Hex(&hash);
}

}  // namespace lumbox::cli
