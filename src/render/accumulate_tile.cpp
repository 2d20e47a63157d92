#include "render/picture_job.h"

#include <cstddef>

#include "math/hot_clones.h"
#include "render/tile_trace.h"

namespace lumbox {

using namespace tile_trace;

namespace {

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

}  // namespace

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
