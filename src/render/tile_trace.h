#pragma once

// What the three tile functions of PictureJob (picture_job.cpp,
// render_tile_both.cpp, accumulate_tile.cpp) share: the walk over a tile's
// blocks of packets, the one-sample walk, and the ways a sample joins a sum.
// Each function is compiled in a file of its own, so that the three build in
// parallel; everything here is inline, so that it is compiled into each
// function's instruction-set clones.

#include <algorithm>
#include <cstddef>

#include "math/hot_clones.h"
#include "render/packet_trace.h"
#include "render/picture_job.h"
#include "render/trace_sample.h"

namespace lumbox::tile_trace {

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

}  // namespace lumbox::tile_trace
