#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "render/picture_job.h"
#include "scene/camera.h"
#include "scene/scene.h"

namespace lumbox::view {

// The words (0xffRRGGBB) of n pixels from their channels r, g, b, r, ...,
// each channel's byte by ChannelToByte: of the floats rgb, or of the mean
// MeanOf(sum, samples) of the sums.
void WordsOf(const float* rgb, int n, std::uint32_t* words);
void WordsOfSums(const double* sums, int samples, int n, std::uint32_t* words);

// The viewer's work at one picture size: the tiles it hands out, the sums a
// still picture gathers and the jobs of the current camera. A pass adds one
// sample to every pixel and writes the picture as 0xffRRGGBB words (QImage's
// RGB32), top row first.
//
// A camera's first pass renders its one sample straight into the words and
// keeps no sums: while the camera moves every frame is a first pass, and
// going through 48 bytes of sums a pixel would make each frame take half as
// long again (3840 x 2160) to nearly twice as long (1280 x 720). The sums
// start with the second pass, which renders the first sample again beside
// the second. Tiles are a hand-out unit only; no pixel depends on their size.
class ViewJob {
public:
    // The scene must outlive the job unchanged. width and height lie in 1 .. PictureJob::kMaxSize, sampleLimit in
    // 1 .. PictureJob::kMaxSamples; threads is the most tiles rendered at once.
    // tileSide 0 picks the side for the frame (TileSideFor), else it must be
    // a positive multiple of 8. Allocates only the threads' tile buffers; the
    // sums come with the first pass that needs them.
    ViewJob(const Scene& scene, int width, int height, int sampleLimit, int threads, int tileSide = 0);

    // A square tile side for a width x height frame on threads threads: the
    // largest of 32, 16 and 8 that still gives each thread a dozen tiles or
    // more, so that the last tiles of a frame end close together; a frame is
    // cancelled within a short tile's time.
    static int TileSideFor(int width, int height, int threads);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int SampleLimit() const { return m_limit; }
    int TileSide() const { return m_side; }
    int TileCount() const { return m_tilesX * m_tilesY; }
    TileRect Tile(int index) const;

    // From now on the picture is camera's, from its first sample. Throws
    // std::invalid_argument where MakeCamera refuses it.
    void SetCamera(const CameraSettings& camera);
    const CameraSettings& Camera() const { return m_camera; }

    // Samples in the picture the last complete pass left; 0 before it.
    int Samples() const { return m_samples; }

    // Before the tiles of a pass that goes through the sums (every pass but
    // the first, and CatchUpTile's): makes the still job and the sums.
    void PrepareSums();

    // Tile index of the pass that makes sample Samples() + 1, which must not
    // exceed SampleLimit(), into words (Width() * Height() of them): the first
    // sample on thread's own tile buffer, a later one through the sums, which
    // then hold the new count. Safe from several threads on different tiles;
    // allocates nothing.
    void PassTile(int index, int thread, std::uint32_t* words);

    // After every tile of a pass: the picture has a sample more. After a pass
    // cut short the sums no longer hold any count of samples: the next pass
    // that uses them starts them again.
    void EndPass(bool complete);

    // Whether the sums hold the picture's samples (for Mean). When not, the
    // tiles of CatchUpTile followed by EndCatchUp bring them up to it.
    bool SumsCurrent() const { return m_samples > 0 && m_summed == m_samples; }
    void CatchUpTile(int index);
    void EndCatchUp() { m_summed = m_samples; }

    // The picture's mean at channel i (3 * (y * Width() + x) + c) of the
    // clamped samples (bytes) or of the unclamped ones (EXR). SumsCurrent().
    float Mean(bool clamped, std::size_t i) const;

private:
    // The tile's sums from m_summed up to `samples` samples.
    void SumTile(const TileRect& r, int samples);

    const Scene& m_scene;
    int m_width, m_height, m_limit, m_side, m_tilesX, m_tilesY;
    CameraSettings m_camera{};
    std::optional<PictureJob> m_first;  // one sample
    std::optional<PictureJob> m_still;  // the limit's samples, for the sums
    std::vector<float> m_tiles;         // a tile's floats a thread, for first passes
    std::vector<double> m_clampedSums, m_unclampedSums;
    int m_samples = 0;  // in the picture
    int m_summed = 0;   // in the sums: 0, or m_samples once a pass went through them
};

}  // namespace lumbox::view
