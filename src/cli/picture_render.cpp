#include "cli/picture_render.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cli/options.h"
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
                   const std::atomic<bool>& cancel, ProgressBar& progress, int* threads_rendered) {
    const bool bytes = TakesBytes(image.format);
    // Bytes come from the mean of clamped samples; EXR keeps the radiance.
    const PictureJob job(scene, s.width, s.height, s.samples, bytes, s.camera);
    const int tiles = job.TileCount();

    // One tile buffer per thread, made before the threads start: the loop
    // itself allocates nothing and the threads share only the picture.
    const std::size_t tile_floats = std::size_t(PictureJob::kTileSize) * PictureJob::kTileSize * 3;
    std::vector<float> buffers(tile_floats * std::size_t(s.threads));
    // One flag per thread, each written only by its own thread.
    std::vector<unsigned char> rendered(std::size_t(s.threads), 0);
    // Raw pointers taken once: QImage::bits() may detach, which is no call
    // for several threads at once.
    std::uint8_t* byte_base = bytes ? image.bytes.bits() : nullptr;
    const std::size_t byte_stride = bytes ? std::size_t(image.bytes.bytesPerLine()) : 0;
    float* float_base = bytes ? nullptr : image.floats.data();
    const std::size_t float_stride = std::size_t(image.width) * 3;

    const std::uint64_t total = std::uint64_t(s.width) * std::uint64_t(s.height) * std::uint64_t(s.samples);
    const int done = ParallelForTiles(
        tiles, s.threads,
        [&](int tile, int thread) {
            const TileRect r = job.Tile(tile);
            float* rgb = buffers.data() + tile_floats * std::size_t(thread);
            job.RenderTile(r, rgb);
            rendered[std::size_t(thread)] = 1;
            if (bytes) {
                StoreTile(r, rgb, s.scale, byte_base, byte_stride, ChannelToByte);
            } else {
                StoreTile(r, rgb, s.scale, float_base, float_stride, [](float v) { return v; });
            }
        },
        cancel, [&](int finished, int count) { progress.Rendered(total * std::uint64_t(finished) / std::uint64_t(count)); });
    if (threads_rendered) *threads_rendered = int(std::count(rendered.begin(), rendered.end(), 1));
    if (done != tiles || cancel.load()) return false;
    progress.PictureDone();
    return true;
}

ProgressWork PictureWork(const PictureSettings& s, Format format, int pictures) {
    // What encoding and writing one pixel of the file costs, in rays traced on
    // one thread, as measured here: libpng (zlib) and the PPM writer
    // on one thread, OpenEXR's ZIP on about half of its threads.
    double rays_per_pixel = 0.45;
    int encoder_threads = 1;
    switch (format) {
    case Format::kPng: break;
    case Format::kPpm: rays_per_pixel = 0.25; break;
    case Format::kExr:
        rays_per_pixel = 2.0;
        encoder_threads = std::max(s.threads / 2, 1);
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
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const bool bytes = TakesBytes(image.format);
    const bool frame_buffer = bytes && s.width == kImageSize && s.height == kImageSize && s.samples == 1 &&
                              s.room && IsBuiltinCamera(s.camera);
    *label = frame_buffer ? "frame buffer" : bytes ? "pixel bytes" : "pixel floats";
    std::vector<char> row(std::size_t(s.width) * (bytes ? (frame_buffer ? 4 : 3) : 12));
    for (int y = 0; y < s.height; ++y) {
        char* out = row.data();
        for (int x = 0; x < s.width; ++x) {
            if (bytes) {
                const uchar* px = image.bytes.constScanLine(y * s.scale) + qsizetype(x) * s.scale * 3;
                std::memcpy(out, px, 3);
                out += 3;
                if (frame_buffer) *out++ = 0;
            } else {
                const float* px = image.floats.data() + (std::size_t(y * s.scale) * image.width + std::size_t(x) * s.scale) * 3;
                for (int ch = 0; ch < 3; ++ch, out += 4) qToLittleEndian(px[ch], out);
            }
        }
        hash.addData(QByteArrayView(row.data(), qsizetype(row.size())));
    }
    return hash.result().toHex().toStdString();
}

}  // namespace lumbox::cli
