#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "../support/built_scene.h"
#include "../support/float_bits.h"
#include "../support/room_scene.h"
#include "../support/whole_picture.h"
#include "render/picture_job.h"

namespace lumbox {
namespace {

using testing_scene::Room;
using testing_picture::RenderJob;
using AccumulateTileTest = testing_scene::BuiltScene;

// 45 x 38: a partial tile each way and blocks with short packets.
constexpr int kWidth = 45, kHeight = 38, kMostSamples = 17;

std::uint64_t DoubleBits(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

struct Sums {
    std::vector<double> clamped, unclamped;
    Sums() : clamped(std::size_t(kWidth) * kHeight * 3), unclamped(clamped.size()) {}
};

// Samples first .. first + count - 1 added to sums, tile by tile.
void Accumulate(const PictureJob& job, int first, int count, Sums& sums) {
    for (int t = 0; t < job.TileCount(); ++t)
        job.AccumulateTile(job.Tile(t), first, count, sums.clamped.data(), sums.unclamped.data());
}

void ExpectMeansAre(const std::vector<double>& sums, int samples, const std::vector<float>& rendered,
                    const char* what) {
    for (std::size_t i = 0; i < rendered.size(); ++i)
        ASSERT_EQ(Bits(PictureJob::MeanOf(sums[i], samples)), Bits(rendered[i]))
            << what << ", " << samples << " samples, pixel " << i / 3 << " channel " << i % 3;
}

// The viewer adds one sample a frame; its picture after k frames must be the
// k-sample render, clamped (bytes) and unclamped (EXR), on either path.
TEST_F(AccumulateTileTest, SamplesAddedOneByOneAreTheRenderOfThatManySamples) {
    for (const PictureJob::Path path : {PictureJob::Path::kPackets, PictureJob::Path::kSamples}) {
        const PictureJob accumulating(Room(), kWidth, kHeight, kMostSamples, true, path);
        ASSERT_EQ(accumulating.TilePath(), path);
        // Left over from an earlier picture: sample 0 starts the sums again.
        Sums sums;
        std::fill(sums.clamped.begin(), sums.clamped.end(), 12.5);
        std::fill(sums.unclamped.begin(), sums.unclamped.end(), -3.0);
        for (int k = 1; k <= kMostSamples; ++k) {
            Accumulate(accumulating, k - 1, 1, sums);
            const char* name = path == PictureJob::Path::kPackets ? "packets" : "samples";
            ExpectMeansAre(sums.clamped, k, RenderJob(PictureJob(Room(), kWidth, kHeight, k, true, path), 2), name);
            ExpectMeansAre(sums.unclamped, k, RenderJob(PictureJob(Room(), kWidth, kHeight, k, false, path), 2), name);
        }
    }
}

// Uneven runs of samples give the same sums as single ones.
TEST_F(AccumulateTileTest, RunsOfSamplesGiveTheSameSumsAsSingleOnes) {
    for (const PictureJob::Path path : {PictureJob::Path::kPackets, PictureJob::Path::kSamples}) {
        const PictureJob job(Room(), kWidth, kHeight, kMostSamples, false, path);
        Sums single, runs;
        for (int s = 0; s < kMostSamples; ++s) Accumulate(job, s, 1, single);
        Accumulate(job, 0, 5, runs);
        Accumulate(job, 5, 1, runs);
        Accumulate(job, 6, 11, runs);
        for (std::size_t i = 0; i < single.clamped.size(); ++i) {
            ASSERT_EQ(DoubleBits(single.clamped[i]), DoubleBits(runs.clamped[i])) << i;
            ASSERT_EQ(DoubleBits(single.unclamped[i]), DoubleBits(runs.unclamped[i])) << i;
        }
    }
}

}  // namespace
}  // namespace lumbox
