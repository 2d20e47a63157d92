#include "render/picture_job.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "math/hot_clones.h"
#include "render/tile_trace.h"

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

using namespace tile_trace;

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

}  // namespace lumbox
