#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "../support/float_bits.h"
#include "../support/records.h"
#include "../support/whole_picture.h"
#include "render/picture_job.h"
#include "render/shade_ray.h"
#include "render/trace_sample.h"
#include "scene/builtin_scene.h"
#include "scene/light.h"
#include "scene/scene.h"

// A scene's light decides the shading's last step: the room's rule (its
// colour and both factors) or the plain one of a loaded scene, where a
// diffuse 1 facing a white light gives 1 at any distance and height.

namespace lumbox {
namespace {

using testing_records::SphereRecord;
using testing_records::WallRecords;

// One list of records lit by light, seen from the origin along +z.
Scene LitScene(const Light& light, const std::vector<ObjectRecord>& records) {
    std::vector<std::unique_ptr<ObjectList>> lists;
    lists.push_back(std::make_unique<ObjectList>());
    lists.back()->Build(records.data(), std::int32_t(records.size()));
    return {SceneLists(std::move(lists)), light, {0.25f, 0.4f, 0.5f}, 0.01f, 10000.0f,
            CameraSettings{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 60, 0.01f, 100}, nullptr};
}

// The wall at z = 100 facing the origin, which a ray along +z meets at
// exactly (0, 0, 100).
std::vector<ObjectRecord> Wall(const Material& m) {
    ObjectRecord w[2];
    WallRecords(w, 100, m);
    return {w[0], w[1]};
}

Material Colours(Vector3 ambient, Vector3 diffuse, Vector3 specular = {0, 0, 0}, float power = 16) {
    return {{ambient.x, ambient.y, ambient.z, 0}, {diffuse.x, diffuse.y, diffuse.z, 0},
            {specular.x, specular.y, specular.z, 0}, power};
}

Light RoomLightAt(Vector3 position) {
    Light light = kRoomLight;
    light.position = {position.x, position.y, position.z, 1};
    return light;
}

TEST(SceneLight, ThePlainRuleIsTheMaterialsColourAndTheRoomsHasItsFactors) {
    const Material diffuse = Colours({0, 0, 0}, {0.25f, 0.5f, 1});
    const Material all = Colours({0.125f, 0, 0.0625f}, {0.25f, 0.5f, 0}, {0.5f, 0.25f, 0.125f});
    const Material dim = Colours({0.125f, 0.25f, 0.375f}, {1, 1, 1});
    const double cos60 = 0.5, sin60 = std::sqrt(0.75);
    // The room's rule on the same wall: its colour, the distance factor at
    // its cap of 1.5 (10 away) and the height factor 0 + 0.1, each step
    // rounded.
    const auto roomOf = [](float c, float lightColour) { return ((c * lightColour) * 1.5f) * 0.1f; };
    struct Case {
        const char* what;
        Light light;
        Material material;
        Vector3 expected;
        float tolerance;  // 0: bit for bit
    };
    const Case cases[] = {
        {"facing, 10 away", PlainLight({0, 0, 90}), diffuse, {0.25f, 0.5f, 1}, 0},
        {"facing, 5000 away: no distance factor", PlainLight({0, 0, -4900}), diffuse, {0.25f, 0.5f, 1}, 0},
        {"at the eye: ambient, diffuse and a full highlight", PlainLight({0, 0, 0}), all, {0.875f, 0.75f, 0.1875f},
         0},
        {"60 degrees off the normal", PlainLight({0, float(20 * sin60), float(100 - 20 * cos60)}), diffuse,
         {float(0.25 * cos60), float(0.5 * cos60), float(cos60)}, 1e-6f},
        {"behind the wall: the ambient alone", PlainLight({0, 0, 110}), dim, {0.125f, 0.25f, 0.375f}, 0},
        {"the room's rule, facing, 10 away", RoomLightAt({0, 0, 90}), diffuse,
         {roomOf(0.25f, 10), roomOf(0.5f, 9), roomOf(1, 5)}, 0},
    };
    for (const Case& c : cases) {
        const Scene scene = LitScene(c.light, Wall(c.material));
        const Vector3 seen = ShadeRay(scene, {0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0});
        const float got[3] = {seen.x, seen.y, seen.z}, want[3] = {c.expected.x, c.expected.y, c.expected.z};
        for (int ch = 0; ch < 3; ++ch) {
            if (c.tolerance == 0)
                EXPECT_EQ(Bits(got[ch]), Bits(want[ch])) << c.what << ", channel " << ch << ": " << got[ch];
            else
                EXPECT_NEAR(got[ch], want[ch], c.tolerance) << c.what << ", channel " << ch;
        }
    }
}

// Under the plain light both tile paths are the one-ray kernel bit for bit,
// as under the room's: the lanes take the same rule.
TEST(SceneLight, BothTilePathsLightAPlainSceneAsTheKernelDoes) {
    std::vector<ObjectRecord> records = Wall(Colours({0.02f, 0.02f, 0.02f}, {0.6f, 0.5f, 0.4f}, {0.3f, 0.3f, 0.3f}, 8));
    records.push_back(SphereRecord({10, -5, 70}, 12, Colours({0.05f, 0, 0}, {0.9f, 0.2f, 0.1f}, {0.5f, 0.5f, 0.5f})));
    const Scene scene = LitScene(PlainLight({-40, 60, 20}), records);
    constexpr int kWidth = 41, kHeight = 29, kSamples = 2;
    const CameraOrError made = MakeCamera(WithScenePlanes(scene.camera, scene), kWidth, kHeight);
    ASSERT_TRUE(made.camera) << made.error;
    const View view = ViewOf(*made.camera);
    for (const PictureJob::Path path : {PictureJob::Path::kPackets, PictureJob::Path::kSamples}) {
        const PictureJob job(scene, kWidth, kHeight, kSamples, false, path);
        ASSERT_EQ(job.TilePath(), path);
        const std::vector<float> image = testing_picture::RenderJob(job, 2);
        std::set<std::tuple<float, float, float>> colours;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                double sum[3] = {};
                for (int s = 0; s < kSamples; ++s) {
                    const Vector3 c = TraceSample(view, scene, PicturePoint(x, job.OffsetX(s), kWidth),
                                                  PicturePoint(y, job.OffsetY(s), kHeight));
                    sum[0] += c.x, sum[1] += c.y, sum[2] += c.z;
                }
                const float* p = &image[(std::size_t(y) * kWidth + x) * 3];
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(Bits(p[ch]), Bits(float(sum[ch] / kSamples)))
                        << (path == PictureJob::Path::kPackets ? "packets" : "samples") << ", pixel " << x << ","
                        << y << " channel " << ch;
                colours.insert({p[0], p[1], p[2]});
            }
        }
        // Lit, shaded and shadowed parts, not one flat colour.
        EXPECT_GT(colours.size(), 100u);
    }
}

}  // namespace
}  // namespace lumbox
