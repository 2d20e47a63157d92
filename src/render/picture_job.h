#pragma once

#include <cstdint>
#include <vector>

#include "render/frame_buffer.h"
#include "render/packet_scene.h"
#include "render/view.h"
#include "scene/camera.h"
#include "scene/scene.h"

namespace lumbox {

// A half-open rectangle of pixels: columns x0 .. x1 - 1, rows y0 .. y1 - 1.
struct TileRect {
    int x0, y0, x1, y1;
};

// A width x height picture of a scene with samples per pixel, prepared once:
// its own camera (the scene's unless given) with the scene's planes and aspect
// width / height, the fixed sample offsets, and the scene laid out for the
// packets. The scene must outlive the job unchanged. Allocates only in its
// constructor.
class PictureJob {
public:
    static constexpr int kMaxSize = 16384;
    static constexpr int kMaxSamples = 1024;
    static constexpr int kTileSize = 32;  // the last row and column of tiles may be smaller

    // How RenderTile traces: four rays at a time through candidate lists
    // (the default, where the scene fits them), or one sample at a time
    // through TraceSample. Both give the same bits.
    enum class Path { kPackets, kSamples };

    // Throws std::invalid_argument unless width and height lie in 1 .. kMaxSize
    // and samples in 1 .. kMaxSamples, or when MakeCamera refuses camera with
    // the scene's planes (WithScenePlanes; its reason is the exception's
    // message).
    PictureJob(const Scene& scene, int width, int height, int samples, bool clampSamples,
               const CameraSettings& camera, Path path = Path::kPackets);
    PictureJob(const Scene& scene, int width, int height, int samples, bool clampSamples,
               Path path = Path::kPackets)
        : PictureJob(scene, width, height, samples, clampSamples, scene.camera, path) {}

    // The path RenderTile takes: kSamples where the scene is too large for packets.
    Path TilePath() const { return m_packets ? Path::kPackets : Path::kSamples; }

    int Width() const { return m_width; }
    int Height() const { return m_height; }

    int TileCount() const { return m_tilesX * m_tilesY; }
    // The tiles in row-major order; index must lie in 0 .. TileCount() - 1.
    TileRect Tile(int index) const;

    // Sample s of every pixel lies at offset (OffsetX(s), OffsetY(s)) within
    // it, each in [0, 1); sample 0 is the centre (0.5, 0.5).
    double OffsetX(int s) const { return m_offsets[2 * s]; }
    double OffsetY(int s) const { return m_offsets[2 * s + 1]; }

    // Writes the mean colour of every pixel of rect as float r, g, b, row by
    // row: rect's width * height * 3 floats. rect must lie within the picture.
    // With clampSamples each sample is clamped to [0, 1] before the mean, as
    // bytes need; without, the mean is the unclamped radiance. The samples are
    // summed in double in their fixed order and the mean rounded once, so no
    // result depends on threads or tiling. Allocates nothing; safe to call
    // from several threads at once. This is the one function compiled for
    // several instruction sets on the tile path; all it calls is inline but
    // the one-sample path's TraceSampleCloned, cloned the same way.
    void RenderTile(const TileRect& rect, float* rgb) const;

    // RenderTile's means both ways from one trace, whatever the job's
    // clampSamples: of the clamped samples into clampedRgb, of the unclamped
    // ones into unclampedRgb, each bit for bit what RenderTile gives with that
    // clampSamples. Allocates nothing; safe from several threads at once.
    void RenderTileBoth(const TileRect& rect, float* clampedRgb, float* unclampedRgb) const;

    // Adds samples first .. first + count - 1 of every pixel of rect, in that
    // order, to the pixel's running sums: clamped to [0, 1] (what bytes need)
    // and unclamped (what EXR needs), whatever the job's clampSamples. Each
    // sums array holds Width() * Height() * 3 doubles, pixel (x, y) at
    // 3 * (y * Width() + x): from first 0 the sums start again whatever they
    // held (so a new picture needs no clearing), from a later first they must
    // hold samples 0 .. first - 1. However samples 0 .. k - 1
    // are split into calls, MeanOf(sum, k) is then the float RenderTile gives
    // with k samples, bit for bit. first + count must not exceed the job's
    // samples. Allocates nothing; safe from several threads on disjoint rects.
    void AccumulateTile(const TileRect& rect, int first, int count, double* clampedSums,
                        double* unclampedSums) const;

    // The mean of samples summed in double in their order, rounded once.
    static float MeanOf(double sum, int samples) { return float(sum / samples); }

private:
    int m_width, m_height, m_samples;
    bool m_clamp;
    int m_tilesX, m_tilesY;
    View m_view;
    const Scene* m_scene;
    std::vector<double> m_offsets;  // x, y of each sample
    bool m_packets;                 // the path chosen, once for the job
    packet::PacketScene m_packetScene;
    packet::Lighting m_lighting;
};

}  // namespace lumbox
