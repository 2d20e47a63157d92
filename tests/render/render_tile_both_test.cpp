// RenderTileBoth against RenderTile of a clamping and a non-clamping job, bit
// for bit, on rectangles that tile the picture from an odd corner (as a crop
// does), on both paths.
#include <gtest/gtest.h>

#include <vector>

#include "../support/built_scene.h"
#include "../support/float_bits.h"
#include "../support/room_scene.h"
#include "render/picture_job.h"

namespace lumbox {
namespace {

using testing_scene::Room;
using RenderTileBothTest = testing_scene::BuiltScene;

TEST_F(RenderTileBothTest, GivesRenderTilesClampedAndUnclampedMeans) {
    // 45 x 38 at 5 samples: the lamp's edges, where the two means differ.
    constexpr int kWidth = 45, kHeight = 38, kSamples = 5;
    const TileRect rects[] = {{0, 0, 45, 38}, {7, 3, 39, 35}, {44, 37, 45, 38}, {0, 37, 32, 38}, {44, 0, 45, 32}};
    for (const PictureJob::Path path : {PictureJob::Path::kPackets, PictureJob::Path::kSamples}) {
        const PictureJob clamping(Room(), kWidth, kHeight, kSamples, true, path);
        const PictureJob plain(Room(), kWidth, kHeight, kSamples, false, path);
        ASSERT_EQ(clamping.TilePath(), path);
        int differing = 0;
        for (const TileRect& r : rects) {
            SCOPED_TRACE(testing::Message() << "path " << int(path) << ", rect " << r.x0 << "," << r.y0 << "," << r.x1
                                            << "," << r.y1);
            const std::size_t floats = std::size_t(r.x1 - r.x0) * std::size_t(r.y1 - r.y0) * 3;
            std::vector<float> clamped(floats), unclamped(floats), want_clamped(floats), want_unclamped(floats);
            // Either job renders both: the job's own clamping plays no part.
            (r.x0 % 2 ? clamping : plain).RenderTileBoth(r, clamped.data(), unclamped.data());
            clamping.RenderTile(r, want_clamped.data());
            plain.RenderTile(r, want_unclamped.data());
            for (std::size_t i = 0; i < floats; ++i) {
                ASSERT_EQ(Bits(clamped[i]), Bits(want_clamped[i])) << "clamped, float " << i;
                ASSERT_EQ(Bits(unclamped[i]), Bits(want_unclamped[i])) << "unclamped, float " << i;
                differing += Bits(clamped[i]) != Bits(unclamped[i]);
            }
        }
        EXPECT_GT(differing, 0) << "no pixel where clamping changes the mean: the test shows nothing";
    }
}

}  // namespace
}  // namespace lumbox
