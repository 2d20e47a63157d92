#include "view/view_job.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "math/lanes.h"
#include "render/frame_buffer.h"

namespace lumbox::view {
namespace {

// Measured (bench/view/view_pass_bench): sides of 16 to 64 take the same
// time for a 1280 x 720 frame on 15 threads, 8 a quarter more; of those that
// take the same, the smallest is cancelled soonest.
constexpr int kLargestSide = 32;
constexpr int kTilesPerThread = 12;

std::uint32_t Rgb32(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return 0xff000000u | r << 16 | g << 8 | b; }

// ChannelToByte of four channels at once, bit for bit: the same clamp (NaN
// to 0), the same product in double, truncated toward zero. The scalar one
// compiles to a branch a channel and takes twice as long, 8 % of a frame.
inline Ints4 ChannelBytes(Floats4 v) {
    v = v > 1.0f ? Splat(1.0f) : v;
    v = v >= 0.0f ? v : Floats4{};
    return __builtin_convertvector(Widen(v) * 255.9, Ints4);
}

// MeanOf in lanes: the quotient in double, rounded once to float.
inline Floats4 MeanLanes(const double* sums, int samples) {
    Doubles4 sum;
    std::memcpy(&sum, sums, sizeof sum);
    return Narrow(sum / double(samples));
}

inline Floats4 Load(const float* channels) {
    Floats4 v;
    std::memcpy(&v, channels, sizeof v);
    return v;
}

// Four pixels' words from their twelve channels' bytes, four in each of a, b, c.
inline void StoreWords(const Ints4& a, const Ints4& b, const Ints4& c, std::uint32_t* words) {
    const auto u = [](int byte) { return std::uint32_t(byte); };
    words[0] = Rgb32(u(a[0]), u(a[1]), u(a[2]));
    words[1] = Rgb32(u(a[3]), u(b[0]), u(b[1]));
    words[2] = Rgb32(u(b[2]), u(b[3]), u(c[0]));
    words[3] = Rgb32(u(c[1]), u(c[2]), u(c[3]));
}

}  // namespace

void WordsOf(const float* rgb, int n, std::uint32_t* words) {
    int x = 0;
    for (; x + 4 <= n; x += 4, rgb += 12)
        StoreWords(ChannelBytes(Load(rgb)), ChannelBytes(Load(rgb + 4)), ChannelBytes(Load(rgb + 8)), words + x);
    for (; x < n; ++x, rgb += 3) words[x] = Rgb32(ChannelToByte(rgb[0]), ChannelToByte(rgb[1]), ChannelToByte(rgb[2]));
}

void WordsOfSums(const double* sums, int samples, int n, std::uint32_t* words) {
    const auto byte = [samples](double sum) { return ChannelToByte(PictureJob::MeanOf(sum, samples)); };
    int x = 0;
    for (; x + 4 <= n; x += 4, sums += 12)
        StoreWords(ChannelBytes(MeanLanes(sums, samples)), ChannelBytes(MeanLanes(sums + 4, samples)),
                   ChannelBytes(MeanLanes(sums + 8, samples)), words + x);
    for (; x < n; ++x, sums += 3) words[x] = Rgb32(byte(sums[0]), byte(sums[1]), byte(sums[2]));
}

ViewJob::ViewJob(const Scene& scene, int width, int height, int sampleLimit, int threads, int tileSide)
    : m_scene(scene), m_width(width), m_height(height), m_limit(sampleLimit),
      m_side(tileSide > 0 ? tileSide : TileSideFor(width, height, threads)),
      m_tilesX((width + m_side - 1) / m_side), m_tilesY((height + m_side - 1) / m_side) {
    if (width < 1 || width > PictureJob::kMaxSize || height < 1 || height > PictureJob::kMaxSize)
        throw std::invalid_argument("picture size out of range");
    if (sampleLimit < 1 || sampleLimit > PictureJob::kMaxSamples) throw std::invalid_argument("sample limit out of range");
    if (m_side % 8 != 0) throw std::invalid_argument("tile side not a multiple of 8");
    m_tiles.resize(std::size_t(std::max(threads, 1)) * m_side * m_side * 3);
}

int ViewJob::TileSideFor(int width, int height, int threads) {
    const auto tiles = [&](int side) { return double((width + side - 1) / side) * double((height + side - 1) / side); };
    int side = kLargestSide;
    while (side > 8 && tiles(side) < double(kTilesPerThread) * std::max(threads, 1)) side /= 2;
    return side;
}

TileRect ViewJob::Tile(int index) const {
    const int x0 = (index % m_tilesX) * m_side, y0 = (index / m_tilesX) * m_side;
    return {x0, y0, std::min(x0 + m_side, m_width), std::min(y0 + m_side, m_height)};
}

void ViewJob::SetCamera(const CameraSettings& camera) {
    m_first.reset();
    m_still.reset();
    m_first.emplace(m_scene, m_width, m_height, 1, true, camera);
    m_camera = camera;
    m_samples = 0;
    m_summed = 0;
}

void ViewJob::PrepareSums() {
    if (!m_still) m_still.emplace(m_scene, m_width, m_height, m_limit, true, m_camera);
    if (m_clampedSums.empty()) {
        const std::size_t channels = std::size_t(m_width) * m_height * 3;
        m_clampedSums.resize(channels);
        m_unclampedSums.resize(channels);
    }
}

void ViewJob::SumTile(const TileRect& r, int samples) {
    // From sample 0 AccumulateTile starts the sums again whatever they hold.
    m_still->AccumulateTile(r, m_summed, samples - m_summed, m_clampedSums.data(), m_unclampedSums.data());
}

void ViewJob::PassTile(int index, int thread, std::uint32_t* words) {
    const TileRect r = Tile(index);
    const int width = r.x1 - r.x0;
    if (m_samples == 0) {
        float* rgb = m_tiles.data() + std::size_t(thread) * m_side * m_side * 3;
        m_first->RenderTile(r, rgb);
        for (int y = r.y0; y < r.y1; ++y, rgb += 3 * width)
            WordsOf(rgb, width, words + std::size_t(y) * m_width + r.x0);
        return;
    }
    const int samples = m_samples + 1;
    SumTile(r, samples);
    for (int y = r.y0; y < r.y1; ++y) {
        const std::size_t at = std::size_t(y) * m_width + r.x0;
        WordsOfSums(m_clampedSums.data() + 3 * at, samples, width, words + at);
    }
}

void ViewJob::EndPass(bool complete) {
    const bool throughSums = m_samples > 0;
    if (!complete) {
        if (throughSums) m_summed = 0;
        return;
    }
    ++m_samples;
    if (throughSums) m_summed = m_samples;
}

void ViewJob::CatchUpTile(int index) { SumTile(Tile(index), m_samples); }

float ViewJob::Mean(bool clamped, std::size_t i) const {
    return PictureJob::MeanOf((clamped ? m_clampedSums : m_unclampedSums)[i], m_samples);
}

}  // namespace lumbox::view
