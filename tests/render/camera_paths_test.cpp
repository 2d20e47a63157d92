#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "../support/built_scene.h"
#include "../support/float_bits.h"
#include "../support/room_scene.h"
#include "../support/whole_picture.h"
#include "render/picture_job.h"
#include "render/trace_sample.h"
#include "scene/builtin_scene.h"

namespace lumbox {
namespace {

using testing_scene::Room;
using CameraPathsTest = testing_scene::BuiltScene;

// A camera in the room, the room's near distance moved to nearDistance; the
// settings' own planes are replaced by the scene's.
struct NamedCamera {
    const char* name;
    CameraSettings settings;
    float nearDistance = kRoomNearDistance;
};

// Cameras far from the built-in one: each sees a different side of the
// packet path's candidate tests (eyes inside and outside the room, beyond the
// reach of the proven box skips, rays along every axis, beams from a hair to
// nearly a half-space wide).
const NamedCamera kCameras[] = {
    {"inside, towards a corner", {{278, 273, 300}, {100, 100, 559}, {0, 1, 0}, 60, 0.01f, 100}},
    {"behind the back wall, looking in", {{278, 273, 1200}, {278, 273, 0}, {0, 1, 0}, 45, 0.01f, 100}},
    {"beyond the blue wall, looking in", {{-600, 300, 280}, {278, 250, 280}, {0, 1, 0}, 50, 0.01f, 100}},
    {"straight up from the floor", {{278, 100, 280}, {278, 548, 280}, {0, 0, 1}, 80, 0.01f, 100}},
    {"straight down from the ceiling", {{278, 540, 280}, {278, 0, 280}, {1, 0, 0}, 90, 0.01f, 100}},
    {"narrow, on a sphere", {{278, 273, -800}, {185.5f, 265, 169}, {0, 1, 0}, 1, 0.01f, 100}},
    {"wide, inside", {{278, 273, 100}, {278, 273, 559}, {0, 1, 0}, 170, 0.01f, 100}},
    {"far away, beyond the box skips' reach", {{278, 273, -6000}, {278, 273, 0}, {0, 1, 0}, 6, 0.01f, 100}},
    {"rolled, up neither unit nor square", {{500, 400, -300}, {278, 273, 280}, {3, 5, 1}, 45, 0.01f, 100}},
    {"the built-in camera, its planes 100 times as far", {{278, 273, -800}, {278, 273, 0}, {0, 1, 0}, 45, 0.01f, 100}, 1},
};

// Both tile paths through every camera are the one-sample kernel at each
// sample point, and a pixel's samples are summed in double in their order:
// bit for bit, for one sample and for several, on a picture whose last row
// and column of tiles and of packet blocks are partial.
TEST_F(CameraPathsTest, TilesOfBothPathsAreTheKernelAtEveryPixel) {
    constexpr int kWidth = 67, kHeight = 45;
    for (const NamedCamera& camera : kCameras) {
        Scene scene = BuiltinScene();
        scene.nearDistance = camera.nearDistance;
        const CameraOrError made = MakeCamera(WithScenePlanes(camera.settings, scene), kWidth, kHeight);
        ASSERT_TRUE(made.camera) << camera.name << ": " << made.error;
        const View view = ViewOf(*made.camera);
        for (const int samples : {1, 3}) {
            for (const PictureJob::Path path : {PictureJob::Path::kPackets, PictureJob::Path::kSamples}) {
                const PictureJob job(scene, kWidth, kHeight, samples, false, camera.settings, path);
                ASSERT_EQ(job.TilePath(), path) << camera.name;
                const std::vector<float> image = testing_picture::RenderJob(job, 3);
                std::set<std::tuple<float, float, float>> colours;
                for (int y = 0; y < kHeight; ++y) {
                    for (int x = 0; x < kWidth; ++x) {
                        double sum[3] = {};
                        for (int s = 0; s < samples; ++s) {
                            const Vector3 c =
                                TraceSample(view, scene, PicturePoint(x, job.OffsetX(s), kWidth),
                                            PicturePoint(y, job.OffsetY(s), kHeight));
                            sum[0] += c.x, sum[1] += c.y, sum[2] += c.z;
                        }
                        const float* p = &image[(std::size_t(y) * kWidth + x) * 3];
                        for (int ch = 0; ch < 3; ++ch) {
                            ASSERT_EQ(Bits(p[ch]), Bits(float(sum[ch] / samples)))
                                << camera.name << ", " << samples << " samples, "
                                << (path == PictureJob::Path::kPackets ? "packets" : "samples") << ", pixel " << x
                                << "," << y << " channel " << ch;
                        }
                        colours.insert({p[0], p[1], p[2]});
                    }
                }
                // A camera that saw only the background would prove little.
                EXPECT_GT(colours.size(), 50u) << camera.name;
            }
        }
    }
}

// The built-in camera typed out as a value is the one the dialog sees, and
// so is one with other planes: a job takes its planes from the scene.
TEST_F(CameraPathsTest, TheBuiltInSettingsGiveTheDialogsCamera) {
    const std::vector<float> fromDefault = testing_picture::RenderJob(PictureJob(Room(), 256, 256, 1, true), 2);
    for (const CameraSettings& typed : {CameraSettings{{278, 273, -800}, {278, 273, 0}, {0, 1, 0}, 45, 0.01f, 100},
                                        CameraSettings{{278, 273, -800}, {278, 273, 0}, {0, 1, 0}, 45, 3, 7}}) {
        const std::vector<float> fromTyped =
            testing_picture::RenderJob(PictureJob(Room(), 256, 256, 1, true, typed), 2);
        ASSERT_EQ(fromTyped.size(), fromDefault.size());
        EXPECT_EQ(std::memcmp(fromTyped.data(), fromDefault.data(), fromTyped.size() * sizeof(float)), 0)
            << "planes " << typed.zNear << ", " << typed.zFar;
    }
}

TEST_F(CameraPathsTest, ARefusedCameraMakesNoJob) {
    const CameraSettings flat{{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, 45, 0.01f, 100};
    try {
        PictureJob job(Room(), 16, 16, 1, true, flat);
        ADD_FAILURE() << "made a job through a camera without an up";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "up is parallel to the view direction");
    }
}

}  // namespace
}  // namespace lumbox
