#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../support/built_scene.h"
#include "../support/float_bits.h"
#include "../support/room_camera.h"
#include "../support/room_scene.h"
#include "../support/whole_picture.h"
#include "render/picture_job.h"
#include "render/trace_sample.h"
#include "scene/builtin_scene.h"

namespace lumbox {
namespace {

using testing_scene::Room;
using testing_camera::Centre;
using testing_camera::RoomView;

struct Size {
    int width, height;
};

// Wider than high, higher than wide, one pixel across either way, and the
// extremes the job allows.
const Size kSizes[] = {{3, 2}, {2, 3}, {1, 2}, {2, 1}, {1, 1000}, {1000, 1}, {1, 16384}, {16384, 1}, {2048, 3}};

using NonSquarePictureTest = testing_scene::BuiltScene;

// Every pixel is the one-sample kernel at ((x + 1/2) / W, (y + 1/2) / H)
// through a camera of aspect W / H, on both tile paths.
TEST_F(NonSquarePictureTest, EveryPixelIsTheKernelAtItsCentreThroughACameraOfAspectWidthOverHeight) {
    const Scene& scene = Room();
    for (const Size s : kSizes) {
        const View view = RoomView(s.width, s.height);
        for (const PictureJob::Path path : {PictureJob::Path::kPackets, PictureJob::Path::kSamples}) {
            const PictureJob job(Room(), s.width, s.height, 1, false, path);
            ASSERT_EQ(job.TilePath(), path);
            const std::vector<float> image = testing_picture::RenderJob(job, 2);
            for (int y = 0; y < s.height; ++y) {
                for (int x = 0; x < s.width; ++x) {
                    const Vector3 c = TraceSample(view, scene, Centre(x, s.width), Centre(y, s.height));
                    const float* p = &image[(std::size_t(y) * s.width + x) * 3];
                    ASSERT_TRUE(Bits(p[0]) == Bits(c.x) && Bits(p[1]) == Bits(c.y) && Bits(p[2]) == Bits(c.z))
                        << s.width << "x" << s.height << (path == PictureJob::Path::kPackets ? " packets" : " samples")
                        << ", pixel " << x << "," << y;
                }
            }
        }
    }
}

// The camera's primary rays against the pinhole model in long double: the
// ray through the picture point (a, b) runs along
// ((1 - 2a) tan(fov / 2) W / H, (1 - 2b) tan(fov / 2), 1) in view space, which
// for this camera is world space (x right, y up, z ahead; column 0 lies on
// the +x side). The float camera is badly conditioned. Its far point in
// homogeneous form has an x and a y of about 3 from entries near +-2.8e4 and
// a w of about 0.01 from entries near +-100, each entry rounded to float: off
// by 2^-24 * 5.6e4 / 2.8 and 2^-24 * 200 / 0.01, together under 0.25 % of the
// far point's distance from the origin (under 850 + 100 |t| for a tangent t).
// Over the ray's 100 from the eye that moves t by under
// 0.0025 (8.5 + |t|) < 0.021 (1 + |t|).
TEST(NonSquareCamera, PrimaryRaysFollowThePinholeOfAspectWidthOverHeight) {
    constexpr long double kTolerance = 0.021L;
    const long double half = std::tan(std::acos(-1.0L) / 8);  // tan(45 degrees / 2)
    for (const Size s : kSizes) {
        const View view = RoomView(s.width, s.height);
        const long double aspect = (long double)s.width / s.height;
        for (int x : {0, s.width / 3, s.width / 2, s.width - 1}) {
            for (int y : {0, s.height / 3, s.height / 2, s.height - 1}) {
                Vector4 start, dir;
                PrimaryRay(view, start, dir, Centre(x, s.width), Centre(y, s.height));
                const long double across = (1 - 2 * ((x + 0.5L) / s.width)) * half * aspect;
                const long double up = (1 - 2 * ((y + 0.5L) / s.height)) * half;
                ASSERT_GT(dir.z, 0.0f);
                EXPECT_NEAR(dir.x / (long double)dir.z, across, kTolerance * (1 + std::fabs(across)))
                    << s.width << "x" << s.height << ", pixel " << x << "," << y;
                EXPECT_NEAR(dir.y / (long double)dir.z, up, kTolerance * (1 + std::fabs(up)))
                    << s.width << "x" << s.height << ", pixel " << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace lumbox
