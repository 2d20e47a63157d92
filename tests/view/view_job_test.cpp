// The viewer's passes against PictureJob's own tiles: whatever the tile side,
// however passes are cut short or the sums caught up, a picture of k samples
// is the k-sample render, word for word and float for float.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <cstdint>
#include <limits>
#include <vector>

#include "render/frame_buffer.h"
#include "render/picture_job.h"
#include "render/tile_pool.h"
#include "scene/builtin_scene.h"
#include "view/view_camera.h"
#include "view/view_job.h"
#include "../support/allocation_counter.h"
#include "../support/room_scene.h"

namespace lumbox::view {
namespace {

// 75 x 70: partial tiles and packet blocks each way at every side.
constexpr int kWidth = 75, kHeight = 70, kThreads = 3;

const CameraSettings kCamera = Orbit(Pan(kBuiltinCamera, 0.05, -0.03), 0.4, 0.2);

class ViewJobTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BuildScene(); }
    static void TearDownTestSuite() { DestroyScene(); }
};

// The k-sample render through PictureJob's tiles, clamped or not, as floats.
std::vector<float> Rendered(int samples, bool clamp) {
    const PictureJob job(testing_scene::Room(), kWidth, kHeight, samples, clamp, kCamera);
    std::vector<float> tile(PictureJob::kTileSize * PictureJob::kTileSize * 3), picture(kWidth * kHeight * 3);
    for (int t = 0; t < job.TileCount(); ++t) {
        const TileRect r = job.Tile(t);
        job.RenderTile(r, tile.data());
        const float* rgb = tile.data();
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                for (int c = 0; c < 3; ++c) picture[3 * (y * kWidth + x) + c] = *rgb++;
    }
    return picture;
}

std::vector<std::uint32_t> Words(const std::vector<float>& rgb) {
    std::vector<std::uint32_t> words(rgb.size() / 3);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = 0xff000000u | std::uint32_t(ChannelToByte(rgb[3 * i])) << 16 |
                   std::uint32_t(ChannelToByte(rgb[3 * i + 1])) << 8 | ChannelToByte(rgb[3 * i + 2]);
    return words;
}

// One pass, its tiles spread over kThreads thread numbers as a pool would;
// only the first `tiles` of them when given, as a cancelled pass leaves it.
void Pass(ViewJob& job, std::vector<std::uint32_t>& words, int tiles = -1) {
    if (job.Samples() > 0) job.PrepareSums();
    const int count = tiles < 0 ? job.TileCount() : tiles;
    for (int i = 0; i < count; ++i) job.PassTile(i, i % kThreads, words.data());
    job.EndPass(count == job.TileCount());
}

// Every side gives the render of each sample count; a pass cut short (the
// words then belong to no picture) and its sums are made good by the next.
TEST_F(ViewJobTest, EveryPassIsTheRenderOfItsSampleCount) {
    struct Case {
        int side;      // 0: the side the viewer picks
        int cutPass;   // this pass is cut short once, before it is done again (0: none)
        int cutTiles;  // how many of its tiles it does
    };
    for (const Case& c : {Case{0, 0, 0}, Case{8, 0, 0}, Case{16, 0, 0}, Case{32, 0, 0}, Case{64, 0, 0},
                          Case{16, 1, 7}, Case{16, 2, 7}, Case{16, 3, 1}}) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << ", pass " << c.cutPass << " cut");
        ViewJob job(testing_scene::Room(), kWidth, kHeight, 4, kThreads, c.side);
        std::vector<std::uint32_t> words(kWidth * kHeight);
        job.SetCamera(kCamera);
        for (int k = 1; k <= 4; ++k) {
            if (k == c.cutPass) {
                Pass(job, words, c.cutTiles);
                ASSERT_EQ(job.Samples(), k - 1);
            }
            Pass(job, words);
            ASSERT_EQ(job.Samples(), k);
            ASSERT_EQ(words, Words(Rendered(k, true))) << k << " samples";
        }
    }
}

// A first pass keeps no sums; catching up makes them, for bytes and for EXR,
// and later passes go on from there.
TEST_F(ViewJobTest, CaughtUpSumsAreTheRenderOfTheFirstSample) {
    ViewJob job(testing_scene::Room(), kWidth, kHeight, 3, kThreads, 16);
    std::vector<std::uint32_t> words(kWidth * kHeight);
    job.SetCamera(kCamera);
    Pass(job, words);
    ASSERT_FALSE(job.SumsCurrent());
    job.PrepareSums();
    for (int i = 0; i < job.TileCount(); ++i) job.CatchUpTile(i);
    job.EndCatchUp();
    ASSERT_TRUE(job.SumsCurrent());
    for (const bool clamped : {true, false}) {
        const std::vector<float> want = Rendered(1, clamped);
        for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(job.Mean(clamped, i), want[i]) << clamped << " " << i;
    }
    Pass(job, words);
    EXPECT_EQ(words, Words(Rendered(2, true)));
    const std::vector<float> unclamped = Rendered(2, false);
    for (std::size_t i = 0; i < unclamped.size(); ++i) ASSERT_EQ(job.Mean(false, i), unclamped[i]) << i;
}

// A new camera starts from its first sample, the old sums left behind.
TEST_F(ViewJobTest, ANewCameraStartsAgain) {
    ViewJob job(testing_scene::Room(), kWidth, kHeight, 3, kThreads);
    std::vector<std::uint32_t> words(kWidth * kHeight);
    job.SetCamera(Fly(kCamera, 30, 0, 0));
    Pass(job, words);
    Pass(job, words);
    job.SetCamera(kCamera);
    EXPECT_EQ(job.Samples(), 0);
    EXPECT_FALSE(job.SumsCurrent());
    for (int k = 1; k <= 3; ++k) {
        Pass(job, words);
        ASSERT_EQ(words, Words(Rendered(k, true))) << k;
    }
}

// Channels at every step of ChannelToByte (the floats either side of each
// k / 255.9) and beyond [0, 1], in every lane position and in the tail the
// lanes leave: the words' bytes are ChannelToByte's, of the floats and of
// the means of sums.
TEST(ViewWords, EveryByteIsChannelToBytes) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    std::vector<float> channels = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -1e-30f, 1.0f,
                                   std::nextafter(1.0f, 2.0f), 7.5f, kInf, -kInf, std::nanf(""), -std::nanf("")};
    for (int k = 1; k <= 255; ++k) {
        const float at = float(k / 255.9);
        for (const float v : {std::nextafter(std::nextafter(at, 0.0f), 0.0f), std::nextafter(at, 0.0f), at,
                              std::nextafter(at, 2.0f)})
            channels.push_back(v);
    }
    while (channels.size() % 3 != 0) channels.push_back(0.5f);
    const auto word = [](float r, float g, float b) {
        return 0xff000000u | std::uint32_t(ChannelToByte(r)) << 16 | std::uint32_t(ChannelToByte(g)) << 8 |
               ChannelToByte(b);
    };
    for (int shift = 0; shift < 4; ++shift) {
        std::vector<float> rgb(channels.begin() + 3 * shift, channels.end());
        rgb.insert(rgb.end(), channels.begin(), channels.begin() + 3 * shift);
        const int n = int(rgb.size() / 3);
        std::vector<std::uint32_t> words(n);
        WordsOf(rgb.data(), n, words.data());
        for (int x = 0; x < n; ++x) ASSERT_EQ(words[x], word(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2])) << x;
        for (const int samples : {1, 3, 64}) {
            std::vector<double> sums(rgb.size());
            for (std::size_t i = 0; i < sums.size(); ++i) sums[i] = double(rgb[i]) * samples;
            WordsOfSums(sums.data(), samples, n, words.data());
            for (int x = 0; x < n; ++x) {
                const auto mean = [&](int c) { return PictureJob::MeanOf(sums[3 * x + c], samples); };
                ASSERT_EQ(words[x], word(mean(0), mean(1), mean(2))) << x << " of sums of " << samples;
            }
        }
    }
}

// The tiles of a pass on the pool allocate nothing, first passes and later
// ones: only SetCamera and PrepareSums make what a camera needs (its jobs,
// and once for the size the sums), outside the tiles.
TEST_F(ViewJobTest, PassesOnThePoolAllocateNothing) {
    TilePool pool(kThreads);
    ViewJob job(testing_scene::Room(), kWidth, kHeight, 8, pool.Threads());
    std::vector<std::uint32_t> words(kWidth * kHeight);
    const std::atomic<bool> never{false};
    long during = 0;
    for (int camera = 0; camera < 3; ++camera) {
        job.SetCamera(Orbit(kCamera, 0.01 * camera, 0));
        for (int k = 0; k < 4; ++k) {
            if (job.Samples() > 0) job.PrepareSums();
            const long before = testing_alloc::Allocations();
            pool.Run(job.TileCount(), [&](int i, int t) { job.PassTile(i, t, words.data()); }, never);
            job.EndPass(true);
            during += testing_alloc::Allocations() - before;
        }
    }
    EXPECT_EQ(during, 0);
    EXPECT_EQ(job.Samples(), 4);
}

TEST_F(ViewJobTest, TileSidesSuitTheFrame) {
    struct Case {
        int width, height, threads, side;
    };
    for (const Case& c : {Case{1280, 720, 15, 32}, Case{3840, 2160, 15, 32}, Case{300, 200, 15, 16},
                          Case{75, 70, 3, 8}, Case{1, 1, 1, 8}, Case{16384, 16384, 1024, 32}}) {
        EXPECT_EQ(ViewJob::TileSideFor(c.width, c.height, c.threads), c.side) << c.width << "x" << c.height;
        const ViewJob job(testing_scene::Room(), c.width, c.height, 1, c.threads);
        const TileRect last = job.Tile(job.TileCount() - 1);
        EXPECT_EQ(last.x1, c.width);
        EXPECT_EQ(last.y1, c.height);
    }
    EXPECT_THROW(ViewJob(testing_scene::Room(), 64, 64, 1, 1, 12), std::invalid_argument);
}

}  // namespace
}  // namespace lumbox::view
