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

PictureJob::PictureJob(const Scene& scene, int width, int height, int samples, bool clampSamples,
                       const CameraSettings& camera, Path path)
    : m_width(width), m_height(height), m_samples(samples), m_clamp(clampSamples),
      m_tilesX((width + kTileSize - 1) / kTileSize), m_tilesY((height + kTileSize - 1) / kTileSize),
      m_scene(&scene) {
    Require(width >= 1 && width <= kMaxSize, "picture width out of range");
    Require(height >= 1 && height <= kMaxSize, "picture height out of range");
    Require(samples >= 1 && samples <= kMaxSamples, "samples per pixel out of range");
    const CameraOrError made = MakeCamera(WithScenePlanes(camera, scene), width, height);
    Require(made.camera.has_value(), made.error.c_str());
    m_view = ViewOf(*made.camera);
    m_offsets.resize(2 * std::size_t(samples));
    for (int n = 0; n < samples; ++n) {
        m_offsets[2 * n] = Fraction(0.5 + n * kStepX);
        m_offsets[2 * n + 1] = Fraction(0.5 + n * kStepY);
    }
    m_lighting = packet::LightingOf(scene, m_view.eye);
    m_packets = path == Path::kPackets && m_packetScene.Build(scene);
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

// The one way a sample joins a pixel's sum, in lanes and one by one: widened
// to double and added after the samples before it.
LUMBOX_FORCE_INLINE void AddSample(Doubles4& sum, Floats4 colour) { sum += Widen(colour); }
LUMBOX_FORCE_INLINE void AddSample(double& sum, float colour) { sum += colour; }

LUMBOX_FORCE_INLINE Floats4 MeanLanes(const Doubles4& sum, int samples) { return Narrow(sum / double(samples)); }

// One block of packets: rows x cols pixels from (bx, by); packet p covers
// row p / perRow, columns 4 * (p % perRow) .. + 3, a short one repeating its
// last pixel.
struct Block {
    int bx, by, rows, cols, perRow;
    int Packets() const { return rows * perRow; }
};

// Traces samples first .. first + count - 1 of every block of rect through
// the packet path. Per block: sums.Begin(block), then for each sample in
// order sums.Add(p, r, g, b) for each packet, then sums.End(block).
template <class Sums>
LUMBOX_FORCE_INLINE void TracePackets(const packet::PacketScene& scene, const View& view,
                                      const packet::Lighting& lighting, const double* offsets, int first, int count,
                                      int width, int height, const TileRect& rect, Sums& sums) {
    constexpr int kPerRow = kBlockColumns / 4;
    for (int by = rect.y0; by < rect.y1; by += kBlockRows) {
        for (int bx = rect.x0; bx < rect.x1; bx += kBlockColumns) {
            const int rows = std::min(kBlockRows, rect.y1 - by), cols = std::min(kBlockColumns, rect.x1 - bx);
            const Block block{bx, by, rows, cols, (cols + 3) / 4};
            const int perRow = block.perRow, n = block.Packets();
            sums.Begin(block);
            for (int s = first; s < first + count; ++s) {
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
                for (int p = 0; p < n; ++p) sums.Add(p, colour[0][p], colour[1][p], colour[2][p]);
            }
            sums.End(block);
        }
    }
}

// RenderTile's sums: of the block only, zero at its start, written out as means.
struct MeanSums {
    bool clamp;
    int samples;
    float* rgb;  // the tile's floats
    int tileX0, tileY0, tileWidth;
    Doubles4 sum[packet::kBlockPackets][3];

    LUMBOX_FORCE_INLINE void Begin(const Block&) {
        for (auto& packet : sum)
            for (Doubles4& channel : packet) channel = Doubles4{};
    }
    LUMBOX_FORCE_INLINE void Add(int p, Floats4 r, Floats4 g, Floats4 b) {
        const Floats4 colour[3] = {r, g, b};
        for (int c = 0; c < 3; ++c) AddSample(sum[p][c], clamp ? ClampLanes(colour[c]) : colour[c]);
    }
    LUMBOX_FORCE_INLINE void End(const Block& k) {
        for (int y = 0; y < k.rows; ++y) {
            float* out = rgb + 3 * (std::size_t(k.by + y - tileY0) * tileWidth + (k.bx - tileX0));
            for (int q = 0; q < k.perRow; ++q) {
                Floats4 mean[3];
                for (int c = 0; c < 3; ++c) mean[c] = MeanLanes(sum[y * k.perRow + q][c], samples);
                for (int i = 0; i < 4 && 4 * q + i < k.cols; ++i)
                    for (int c = 0; c < 3; ++c) out[3 * (4 * q + i) + c] = mean[c][i];
            }
        }
    }
};

// RenderTileBoth's sums: MeanSums twice over, one clamped and one not.
struct BothMeanSums {
    MeanSums clamped, unclamped;

    LUMBOX_FORCE_INLINE void Begin(const Block& k) { clamped.Begin(k), unclamped.Begin(k); }
    LUMBOX_FORCE_INLINE void Add(int p, Floats4 r, Floats4 g, Floats4 b) {
        clamped.Add(p, r, g, b), unclamped.Add(p, r, g, b);
    }
    LUMBOX_FORCE_INLINE void End(const Block& k) { clamped.End(k), unclamped.End(k); }
};

// AccumulateTile's sums: the picture's, read into lanes at a block's start
// (zero from sample 0) and stored back at its end, so the additions are the
// same as MeanSums's.
struct RunningSums {
    double* picture[2];  // clamped, unclamped
    int width;
    bool fresh;  // from sample 0
    Doubles4 sum[2][packet::kBlockPackets][3];

    LUMBOX_FORCE_INLINE double* At(int which, const Block& k, int y, int column) const {
        return picture[which] + 3 * (std::size_t(k.by + y) * width + std::size_t(k.bx + column));
    }
    LUMBOX_FORCE_INLINE void Begin(const Block& k) {
        for (int which = 0; which < 2; ++which)
            for (int y = 0; y < k.rows; ++y)
                for (int q = 0; q < k.perRow; ++q)
                    for (int c = 0; c < 3; ++c) {
                        Doubles4& lanes = sum[which][y * k.perRow + q][c];
                        lanes = Doubles4{};
                        if (fresh) continue;
                        for (int i = 0; i < 4 && 4 * q + i < k.cols; ++i) lanes[i] = At(which, k, y, 4 * q + i)[c];
                    }
    }
    LUMBOX_FORCE_INLINE void Add(int p, Floats4 r, Floats4 g, Floats4 b) {
        const Floats4 colour[3] = {r, g, b};
        for (int c = 0; c < 3; ++c) {
            AddSample(sum[0][p][c], ClampLanes(colour[c]));
            AddSample(sum[1][p][c], colour[c]);
        }
    }
    LUMBOX_FORCE_INLINE void End(const Block& k) {
        for (int which = 0; which < 2; ++which)
            for (int y = 0; y < k.rows; ++y)
                for (int q = 0; q < k.perRow; ++q)
                    for (int c = 0; c < 3; ++c)
                        for (int i = 0; i < 4 && 4 * q + i < k.cols; ++i)
                            At(which, k, y, 4 * q + i)[c] = sum[which][y * k.perRow + q][c][i];
    }
};

// The one-sample path: add(column, row, sample, colour) for every pixel of rect and
// each of samples first .. first + count - 1, in that order within a pixel.
// Each sample is traced by a call (TraceSampleCloned), so that the three tile
// functions share one copy of the mesh's walks.
template <class Add>
LUMBOX_FORCE_INLINE void TraceSamples(const View& view, const Scene& scene, const double* offsets, int first,
                                      int count, int width, int height, const TileRect& rect, Add&& add) {
    for (int row = rect.y0; row < rect.y1; ++row)
        for (int column = rect.x0; column < rect.x1; ++column)
            for (int s = first; s < first + count; ++s)
                add(column, row, s,
                    TraceSampleCloned(view, scene, PicturePoint(column, offsets[2 * s], width),
                                      PicturePoint(row, offsets[2 * s + 1], height)));
}

}  // namespace

LUMBOX_HOT_CLONES void PictureJob::RenderTile(const TileRect& rect, float* rgb) const {
    const double* offsets = m_offsets.data();
    if (m_packets) {
        MeanSums sums{m_clamp, m_samples, rgb, rect.x0, rect.y0, rect.x1 - rect.x0, {}};
        TracePackets(m_packetScene, m_view, m_lighting, offsets, 0, m_samples, m_width, m_height, rect, sums);
        return;
    }
    // The samples of a pixel follow each other, so one sum at a time.
    double sum[3] = {};
    int added = 0;
    TraceSamples(m_view, *m_scene, offsets, 0, m_samples, m_width, m_height, rect,
                 [&](int, int, int, Vector3 c) {
                     if (m_clamp) c = {ClampChannel(c.x), ClampChannel(c.y), ClampChannel(c.z)};
                     AddSample(sum[0], c.x), AddSample(sum[1], c.y), AddSample(sum[2], c.z);
                     if (++added < m_samples) return;
                     for (int ch = 0; ch < 3; ++ch) *rgb++ = MeanOf(sum[ch], m_samples), sum[ch] = 0.0;
                     added = 0;
                 });
}

LUMBOX_HOT_CLONES void PictureJob::RenderTileBoth(const TileRect& rect, float* clampedRgb, float* unclampedRgb) const {
    const double* offsets = m_offsets.data();
    if (m_packets) {
        const int width = rect.x1 - rect.x0;
        BothMeanSums sums{{true, m_samples, clampedRgb, rect.x0, rect.y0, width, {}},
                          {false, m_samples, unclampedRgb, rect.x0, rect.y0, width, {}}};
        TracePackets(m_packetScene, m_view, m_lighting, offsets, 0, m_samples, m_width, m_height, rect, sums);
        return;
    }
    double clamped[3] = {}, unclamped[3] = {};
    int added = 0;
    TraceSamples(m_view, *m_scene, offsets, 0, m_samples, m_width, m_height, rect, [&](int, int, int, Vector3 c) {
        const float colour[3] = {c.x, c.y, c.z};
        for (int ch = 0; ch < 3; ++ch) AddSample(clamped[ch], ClampChannel(colour[ch])), AddSample(unclamped[ch], colour[ch]);
        if (++added < m_samples) return;
        for (int ch = 0; ch < 3; ++ch) {
            *clampedRgb++ = MeanOf(clamped[ch], m_samples), *unclampedRgb++ = MeanOf(unclamped[ch], m_samples);
            clamped[ch] = unclamped[ch] = 0.0;
        }
        added = 0;
    });
}

LUMBOX_HOT_CLONES void PictureJob::AccumulateTile(const TileRect& rect, int first, int count, double* clampedSums,
                                                  double* unclampedSums) const {
    const double* offsets = m_offsets.data();
    if (m_packets) {
        RunningSums sums{{clampedSums, unclampedSums}, m_width, first == 0, {}};
        TracePackets(m_packetScene, m_view, m_lighting, offsets, first, count, m_width, m_height, rect, sums);
        return;
    }
    TraceSamples(m_view, *m_scene, offsets, first, count, m_width, m_height, rect, [&](int column, int row, int s, Vector3 c) {
        const std::size_t at = 3 * (std::size_t(row) * m_width + std::size_t(column));
        const float colour[3] = {c.x, c.y, c.z};
        for (int ch = 0; ch < 3; ++ch) {
            if (s == 0) clampedSums[at + ch] = unclampedSums[at + ch] = 0.0;
            AddSample(clampedSums[at + ch], ClampChannel(colour[ch]));
            AddSample(unclampedSums[at + ch], colour[ch]);
        }
    });
}

}  // namespace lumbox
