#include "render/picture_job.h"

#include <cstddef>

#include "math/hot_clones.h"
#include "render/tile_trace.h"

namespace lumbox {

using namespace tile_trace;

namespace {

// RenderTileBoth's sums: MeanSums twice over, one clamped and one not.
struct BothMeanSums {
    MeanSums clamped, unclamped;

    LUMBOX_FORCE_INLINE void Begin(const Block& k) { clamped.Begin(k), unclamped.Begin(k); }
    LUMBOX_FORCE_INLINE void Add(int p, Floats4 r, Floats4 g, Floats4 b) {
        clamped.Add(p, r, g, b), unclamped.Add(p, r, g, b);
    }
    LUMBOX_FORCE_INLINE void End(const Block& k) { clamped.End(k), unclamped.End(k); }
};

}  // namespace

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

}  // namespace lumbox
