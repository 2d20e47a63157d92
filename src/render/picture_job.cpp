#include "render/picture_job.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "math/hot_clones.h"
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

PictureJob::PictureJob(int width, int height, int samples, bool clampSamples)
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
}

TileRect PictureJob::Tile(int index) const {
    const int x0 = (index % m_tilesX) * kTileSize;
    const int y0 = (index / m_tilesX) * kTileSize;
    return {x0, y0, std::min(x0 + kTileSize, m_width), std::min(y0 + kTileSize, m_height)};
}

LUMBOX_HOT_CLONES void PictureJob::RenderTile(const TileRect& rect, float* rgb) const {
    const double* offsets = m_offsets.data();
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
