#include "render/picture_job.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "math/hot_clones.h"
#include "render/packet_trace.h"
#include "render/trace_sample.h"

namespace lumbox {
namespace {

// The R2 sequence: frac(0.5 + n / g) and frac(0.5 + n / g^2) for the plastic
// number g, in double. Sample 0 is the pixel centre, so one sample gives the
// dialog's picture, and any prefix of the sequence covers the pixel evenly.
constexpr double kPlastic = 1.32471795724474602596;
constexpr double kStepX = 1.0 / kPlastic;
constexpr double kStepY = 1.0 / (kPlastic * kPlastic);

double Fraction(double v) { return v - std::floor(v); }

void Require(bool ok, const char* what) {
    if (!ok) throw std::invalid_argument(what);
}

}  // namespace

PictureJob::PictureJob(int width, int height, int samples, bool clampSamples, Path path)
    : m_width(width), m_height(height), m_samples(samples), m_clamp(clampSamples),
      m_tilesX((width + kTileSize - 1) / kTileSize), m_tilesY((height + kTileSize - 1) / kTileSize) {
    Require(width >= 1 && width <= kMaxSize, "picture width out of range");
    Require(height >= 1 && height <= kMaxSize, "picture height out of range");
    Require(samples >= 1 && samples <= kMaxSamples, "samples per pixel out of range");
    m_view = ViewOf(BuiltinCamera(width, height));
    m_scene = BuiltinSceneLists();
    m_offsets.resize(2 * std::size_t(samples));
    for (int n = 0; n < samples; ++n) {
        m_offsets[2 * n] = Fraction(0.5 + n * kStepX);
        m_offsets[2 * n + 1] = Fraction(0.5 + n * kStepY);
    }
    m_lighting = packet::LightingOf(m_view.eye);
    m_packets = path == Path::kPackets && m_packetScene.Build(m_scene.lists, SceneLists::kCount, m_lighting.light);
}

TileRect PictureJob::Tile(int index) const {
    const int x0 = (index % m_tilesX) * kTileSize;
    const int y0 = (index / m_tilesX) * kTileSize;
    return {x0, y0, std::min(x0 + kTileSize, m_width), std::min(y0 + kTileSize, m_height)};
}

namespace {

// Blocks of kBlockRows rows of kBlockColumns pixels, two packets a row,
// traced sample by sample; each pixel sums its samples in their order, as the
// one-sample path does.
constexpr int kBlockColumns = 8, kBlockRows = 8;
static_assert(kBlockRows * kBlockColumns / 4 <= packet::kBlockPackets, "a block is one TraceBlock");

// ClampChannel in lanes.
LUMBOX_FORCE_INLINE Floats4 ClampLanes(Floats4 v) {
    v = v > 1.0f ? Splat(1.0f) : v;
    return v >= 0.0f ? v : Floats4{};
}

LUMBOX_FORCE_INLINE void RenderPackets(const packet::PacketScene& scene, const View& view,
                                       const packet::Lighting& lighting, const double* offsets, int samples,
                                       bool clamp, int width, int height, const TileRect& rect, float* rgb) {
    constexpr int kPerRow = kBlockColumns / 4;
    const int w = rect.x1 - rect.x0;
    for (int by = rect.y0; by < rect.y1; by += kBlockRows) {
        for (int bx = rect.x0; bx < rect.x1; bx += kBlockColumns) {
            const int rows = std::min(kBlockRows, rect.y1 - by), cols = std::min(kBlockColumns, rect.x1 - bx);
            const int perRow = (cols + 3) / 4, n = rows * perRow;
            Doubles4 sum[packet::kBlockPackets][3] = {};
            for (int s = 0; s < samples; ++s) {
                // The picture points of the block's columns and rows; a short
                // packet repeats its last pixel.
                Floats4 across[kPerRow], down[kBlockRows];
                for (int q = 0; q < perRow; ++q)
                    for (int k = 0; k < 4; ++k)
                        across[q][k] = PicturePoint(bx + std::min(4 * q + k, cols - 1), offsets[2 * s], width);
                for (int y = 0; y < rows; ++y) down[y] = Splat(PicturePoint(by + y, offsets[2 * s + 1], height));
                Floats4 a[packet::kBlockPackets], b[packet::kBlockPackets];
                for (int y = 0; y < rows; ++y)
                    for (int q = 0; q < perRow; ++q) a[y * perRow + q] = across[q], b[y * perRow + q] = down[y];

                Floats4 colour[3][packet::kBlockPackets];
                packet::TraceBlock(scene, view.invViewProj, lighting, n, a, b, colour[0], colour[1], colour[2]);
                // Each pixel adds its samples in their order, in double.
                for (int p = 0; p < n; ++p)
                    for (int c = 0; c < 3; ++c) sum[p][c] += Widen(clamp ? ClampLanes(colour[c][p]) : colour[c][p]);
            }
            for (int y = 0; y < rows; ++y) {
                float* out = rgb + 3 * (std::size_t(by + y - rect.y0) * w + (bx - rect.x0));
                for (int q = 0; q < perRow; ++q) {
                    Floats4 mean[3];
                    for (int c = 0; c < 3; ++c) mean[c] = Narrow(sum[y * perRow + q][c] / double(samples));
                    for (int k = 0; k < 4 && 4 * q + k < cols; ++k)
                        for (int c = 0; c < 3; ++c) out[3 * (4 * q + k) + c] = mean[c][k];
                }
            }
        }
    }
}

}  // namespace

LUMBOX_HOT_CLONES void PictureJob::RenderTile(const TileRect& rect, float* rgb) const {
    const double* offsets = m_offsets.data();
    if (m_packets) {
        RenderPackets(m_packetScene, m_view, m_lighting, offsets, m_samples, m_clamp, m_width, m_height, rect, rgb);
        return;
    }
    for (int row = rect.y0; row < rect.y1; ++row) {
        for (int column = rect.x0; column < rect.x1; ++column, rgb += 3) {
            double r = 0.0, g = 0.0, b = 0.0;
            for (int s = 0; s < m_samples; ++s) {
                Vector3 c = TraceSample(m_view, m_scene, PicturePoint(column, offsets[2 * s], m_width),
                                        PicturePoint(row, offsets[2 * s + 1], m_height));
                if (m_clamp) c = {ClampChannel(c.x), ClampChannel(c.y), ClampChannel(c.z)};
                r += c.x, g += c.y, b += c.z;
            }
            rgb[0] = float(r / m_samples);
            rgb[1] = float(g / m_samples);
            rgb[2] = float(b / m_samples);
        }
    }
}

}  // namespace lumbox
