#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "../support/built_scene.h"
#include "../support/float_bits.h"
#include "../support/room_scene.h"
#include "../support/whole_picture.h"
#include "render/frame_buffer.h"
#include "render/picture_job.h"
#include "render/trace_sample.h"
#include "scene/builtin_scene.h"

namespace lumbox {
namespace {

using testing_scene::Room;
using testing_picture::RenderJob;
using testing_picture::RenderWholePicture;
using testing_picture::ToBytes;

using PictureJobTest = testing_scene::BuiltScene;

// The equality that keeps the two paths from drifting apart: aspect 1, the
// same pixel centres, one clamped sample is the sample itself.
TEST_F(PictureJobTest, OneSampleAt256IsTheDialogsFrameBufferByteForByte) {
    RenderWholePicture();
    const std::vector<std::uint8_t> bytes = ToBytes(RenderJob(PictureJob(Room(), 256, 256, 1, true), 3));
    for (int i = 0; i < 256 * 256; ++i)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(bytes[i * 3 + c], GetFrameBuffer()[i * 4 + c]) << i << " " << c;
}

// A tile of one sample per pixel is TraceSample at each pixel's centre, seen
// through a camera of the picture's own aspect.
TEST_F(PictureJobTest, OneSampleTilesAreTheKernelAtEveryPixelCentre) {
    struct Size {
        int width, height;
    };
    for (const Size s : {Size{17, 9}, Size{300, 200}, Size{1, 1}, Size{64, 257}}) {
        const PictureJob job(Room(), s.width, s.height, 1, false);
        const std::vector<float> image = RenderJob(job, 2);
        const View view = ViewOf(BuiltinCamera(s.width, s.height));
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                const Vector3 c =
                    TraceSample(view, Room(), PixelCentre(x, s.width), PixelCentre(y, s.height));
                const float* p = &image[(std::size_t(y) * s.width + x) * 3];
                ASSERT_EQ(Bits(p[0]), Bits(c.x)) << s.width << "x" << s.height << " " << x << "," << y;
                ASSERT_EQ(Bits(p[1]), Bits(c.y)) << s.width << "x" << s.height << " " << x << "," << y;
                ASSERT_EQ(Bits(p[2]), Bits(c.z)) << s.width << "x" << s.height << " " << x << "," << y;
            }
        }
    }
}

TEST_F(PictureJobTest, ThreadCountsGiveTheSameBits) {
    struct Case {
        int width, height, samples;
        bool clamp;
    };
    for (const Case c : {Case{256, 256, 1, true}, Case{100, 70, 4, false}, Case{33, 65, 3, true}}) {
        const PictureJob job(Room(), c.width, c.height, c.samples, c.clamp);
        const std::vector<float> one = RenderJob(job, 1);
        for (int threads : {2, 3, 7, 8}) {
            const std::vector<float> many = RenderJob(job, threads);
            ASSERT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(float)), 0)
                << c.width << "x" << c.height << " with " << threads << " threads";
        }
    }
}

// The lamp is far brighter than 1: clamping each sample keeps every mean in
// [0, 1], and without it the lamp's radiance comes through.
TEST_F(PictureJobTest, ClampingBoundsEveryMeanAndOnlyThen) {
    const std::vector<float> clamped = RenderJob(PictureJob(Room(), 64, 64, 5, true), 1);
    const std::vector<float> radiance = RenderJob(PictureJob(Room(), 64, 64, 5, false), 1);
    float brightest = 0.0f;
    for (std::size_t i = 0; i < clamped.size(); ++i) {
        ASSERT_GE(clamped[i], 0.0f) << i;
        ASSERT_LE(clamped[i], 1.0f) << i;
        ASSERT_LE(clamped[i], std::fmax(radiance[i], 0.0f) + 1e-6f) << i;
        brightest = std::fmax(brightest, radiance[i]);
    }
    EXPECT_GT(brightest, 10.0f);
}

TEST_F(PictureJobTest, SamplesAreSpreadOverThePixelFromItsCentre) {
    const PictureJob job(Room(), 8, 8, 64, true);
    EXPECT_EQ(job.OffsetX(0), 0.5);
    EXPECT_EQ(job.OffsetY(0), 0.5);
    // Every quarter of the pixel gets its share of the first 64 samples.
    int quarters[4] = {};
    for (int s = 0; s < 64; ++s) {
        ASSERT_GE(job.OffsetX(s), 0.0);
        ASSERT_LT(job.OffsetX(s), 1.0);
        ASSERT_GE(job.OffsetY(s), 0.0);
        ASSERT_LT(job.OffsetY(s), 1.0);
        ++quarters[(job.OffsetX(s) >= 0.5) + 2 * (job.OffsetY(s) >= 0.5)];
    }
    for (int q : quarters) EXPECT_NEAR(q, 16, 3);
}

TEST_F(PictureJobTest, TilesCoverThePictureOnceInRowMajorOrder) {
    struct Size {
        int width, height, tiles;
    };
    for (const Size s : {Size{1, 1, 1}, Size{32, 32, 1}, Size{33, 31, 2}, Size{256, 256, 64}, Size{100, 70, 12}}) {
        const PictureJob job(Room(), s.width, s.height, 1, true);
        ASSERT_EQ(job.TileCount(), s.tiles) << s.width << "x" << s.height;
        std::vector<int> covered(std::size_t(s.width) * s.height);
        int lastY0 = 0, lastX0 = -1;
        for (int i = 0; i < job.TileCount(); ++i) {
            const TileRect r = job.Tile(i);
            ASSERT_TRUE(r.x0 < r.x1 && r.y0 < r.y1 && r.x1 - r.x0 <= 32 && r.y1 - r.y0 <= 32);
            ASSERT_TRUE(r.y0 > lastY0 || (r.y0 == lastY0 && r.x0 > lastX0)) << i;
            lastY0 = r.y0, lastX0 = r.x0;
            for (int y = r.y0; y < r.y1; ++y)
                for (int x = r.x0; x < r.x1; ++x) ++covered[std::size_t(y) * s.width + x];
        }
        for (int c : covered) ASSERT_EQ(c, 1) << s.width << "x" << s.height;
    }
}

TEST_F(PictureJobTest, SizesAndSampleCountsOutsideTheirBoundsAreRefused) {
    struct Case {
        int width, height, samples;
        bool valid;
    };
    for (const Case c : {Case{0, 1, 1, false}, Case{1, 0, 1, false}, Case{-3, 5, 1, false},
                         Case{16385, 1, 1, false}, Case{1, 16385, 1, false}, Case{1, 1, 0, false},
                         Case{1, 1, 1025, false}, Case{16384, 1, 1, true}, Case{1, 16384, 1024, true}}) {
        if (c.valid)
            EXPECT_NO_THROW(PictureJob(Room(), c.width, c.height, c.samples, true));
        else
            EXPECT_THROW(PictureJob(Room(), c.width, c.height, c.samples, true), std::invalid_argument)
                << c.width << "x" << c.height << " " << c.samples;
    }
}

}  // namespace
}  // namespace lumbox
