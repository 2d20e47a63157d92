#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../support/float_bits.h"
#include "../support/records.h"
#include "render/shade_ray.h"
#include "scene/builtin_scene.h"

namespace lumbox {
namespace {

using namespace testing_records;

TEST(ShadeRayBuiltIn, AMissIsExactlyTheBackground) {
    BuildScene();
    const Vector3 c = ShadeRay({278, 273, -800, 1}, {0, 0, -1, 0});
    EXPECT_EQ(Bits(c.x), Bits(0.25f));
    EXPECT_EQ(Bits(c.y), 0x3ECCCCCDu);
    EXPECT_EQ(Bits(c.z), Bits(0.5f));
    DestroyScene();
}

// Puts lists of our own in place of the five scene lists; the camera stays
// the built-in one.
class ShadeRayScene : public testing::Test {
protected:
    ObjectList lists[kRoomListCount];  // in the query order

    void SetUp() override {
        BuildScene();
        for (int i = 0; i < kRoomListCount; ++i) {
            saved[i] = *BuiltinListSlots()[i];
            *BuiltinListSlots()[i] = &lists[i];
        }
    }
    void TearDown() override {
        for (int i = 0; i < kRoomListCount; ++i) *BuiltinListSlots()[i] = saved[i];
        DestroyScene();
    }
    void Fill(int list, std::vector<ObjectRecord> records) {
        lists[list].Build(records.data(), std::int32_t(records.size()));
    }

private:
    ObjectList* saved[kRoomListCount] = {};
};

Material Ambient(float r, float g, float b) { return {{r, g, b, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}; }

std::vector<ObjectRecord> Wall(float z, const Material& m) {
    ObjectRecord w[2];
    WallRecords(w, z, m);
    return {w[0], w[1]};
}

// A square patch at height y around (x, z), facing up, or down for a ceiling.
std::vector<ObjectRecord> Patch(bool up, float x, float y, float z, const Material& m, float half) {
    const Vector3 a{x - half, y, z - half}, b{x + half, y, z - half}, c{x - half, y, z + half},
        d{x + half, y, z + half};
    if (up) return {TriangleRecord(a, b, c, m), TriangleRecord(c, b, d, m)};
    return {TriangleRecord(a, c, b, m), TriangleRecord(c, d, b, m)};
}

std::vector<ObjectRecord> Floor(float x, float y, float z, const Material& m, float half = 50) {
    return Patch(true, x, y, z, m, half);
}

std::vector<ObjectRecord> Ceiling(float x, float y, float z, const Material& m, float half = 50) {
    return Patch(false, x, y, z, m, half);
}

TEST_F(ShadeRayScene, HitsAtTheFarLimitOrBeyondCountAsNone) {
    Fill(2, Wall(10000, Ambient(1, 1, 1)));
    const Vector3 at_limit = ShadeRay({0, 0, 0, 1}, {0, 0, 1, 0});
    EXPECT_EQ(at_limit.x, g_background.x);
    EXPECT_EQ(at_limit.z, g_background.z);
    const Vector3 nearer = ShadeRay({0, 0, 1, 1}, {0, 0, 1, 0});  // 9999 away
    EXPECT_NE(nearer.x, g_background.x);
}

TEST_F(ShadeRayScene, AtEqualDistancesTheListAskedFirstIsShaded) {
    // Pairs (earlier, later) in the query order, named rather than taken
    // from the order itself; each shows its own colour.
    ObjectList* const* const named[] = {&g_sphere1List, &g_sphere2List, &g_boxList, &g_shortBlockList,
                                        &g_tallBlockList};
    const int pairs[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {0, 4}};
    for (const auto& p : pairs) {
        for (ObjectList& l : lists) l.Destroy();
        const auto later = Wall(100, Ambient(0, 0, 0.01f)), earlier = Wall(100, Ambient(0.01f, 0, 0));
        (*named[p[1]])->Build(later.data(), 2);
        (*named[p[0]])->Build(earlier.data(), 2);
        const Vector3 c = ShadeRay({0, 0, 0, 1}, {0, 0, 1, 0});
        EXPECT_GT(c.x, 0.0f) << p[0] << " before " << p[1];
        EXPECT_EQ(c.z, 0.0f) << p[0] << " before " << p[1];
    }
}

TEST_F(ShadeRayScene, AmbientIsScaledByTheLightColourAndBothFactors) {
    // Straight below the light: height factor 1.1, capped at 1; distance cap 1.5.
    Fill(2, Floor(278, 0, 279.5f, Ambient(1, 1, 1)));
    const Vector3 below = ShadeRay({278, 100, 279.5f, 1}, {0, -1, 0, 0});
    EXPECT_EQ(below.x, 15.0f);
    EXPECT_EQ(below.y, 13.5f);
    EXPECT_EQ(below.z, 7.5f);

    // On the ceiling's plane the light lies level with the point: factor 0.1.
    lists[2].Destroy();
    Fill(2, Ceiling(20, FromBits(0x44093333), 20, Ambient(1, 1, 1)));
    const Vector3 level = ShadeRay({20, 0, 20, 1}, {0, 1, 0, 0});
    EXPECT_EQ(Bits(level.x), Bits(1.5f));
    EXPECT_EQ(Bits(level.y), Bits(0x1.59999ap+0f));
    EXPECT_EQ(Bits(level.z), Bits(0.75f));

    // The light colour and each factor are applied and rounded in turn:
    // scaling once by the two factors' product would end every channel one
    // unit in the last place away (red 0x1.f11302p-7).
    lists[2].Destroy();
    const float c = 0x1.4b62p-7f;
    Fill(2, Ceiling(20, FromBits(0x44093333), 20, Ambient(c, c, c)));
    const Vector3 steps = ShadeRay({20, 0, 20, 1}, {0, 1, 0, 0});
    EXPECT_EQ(Bits(steps.x), Bits(0x1.f113p-7f));
    EXPECT_EQ(Bits(steps.y), Bits(0x1.bf5de6p-7f));
    EXPECT_EQ(Bits(steps.z), Bits(0x1.f113p-8f));
}

// A floor above the light and the eye, seen from above: both the light and
// the eye lie behind it, so NdotL and NdotH are negative and both become 0.
// An even power would turn an unclamped NdotH into a specular highlight.
TEST_F(ShadeRayScene, FacingAwayFromLightAndEyeLeavesOnlyTheAmbient) {
    const Material full{{0.02f, 0.03f, 0.04f, 0}, {0.3f, 0.2f, 0.1f, 0}, {0.5f, 0.5f, 0.5f, 0}, 2};
    const Vector4 origin{300, 700, 300, 1}, down{0, -1, 0, 0};
    Fill(2, Floor(300, 600, 300, full));
    const Vector3 c = ShadeRay(origin, down);

    lists[2].Destroy();
    Fill(2, Floor(300, 600, 300, Ambient(0.02f, 0.03f, 0.04f)));
    const Vector3 ambient = ShadeRay(origin, down);
    EXPECT_EQ(Bits(c.x), Bits(ambient.x));
    EXPECT_EQ(Bits(c.y), Bits(ambient.y));
    EXPECT_EQ(Bits(c.z), Bits(ambient.z));
    EXPECT_NE(c.x, 0.0f);
}

TEST_F(ShadeRayScene, DistanceFactorFallsBelowItsCapOnlyFarFromTheLight) {
    // 500000 / (10000 + d) with d, not d squared.
    Fill(2, Floor(400000, 0, 279.5f, Ambient(1, 1, 1), 1000));
    const Vector3 c = ShadeRay({400000, 5, 279.5f, 1}, {0, -1, 0, 0});
    const double d = std::hypot(400000.0 - 278, 548.8);
    const double expected = 10 * (500000 / (10000 + d)) * (548.8 / d + 0.1);
    EXPECT_NEAR(c.x, expected, expected * 1e-5);
}

TEST_F(ShadeRayScene, ShadowRemovesOnlyTheDiffuseTerm) {
    const Material lit{{0.02f, 0.02f, 0.02f, 0}, {0.3f, 0.2f, 0.1f, 0}, {0.1f, 0.1f, 0.1f, 0}, 8};
    Material no_diffuse = lit;
    no_diffuse.diffuse = {0, 0, 0, 0};
    const Vector4 origin{250, 100, 200, 1}, down{0, -1, 0, 0};

    Fill(2, Floor(250, 0, 200, lit));
    const Vector3 in_light = ShadeRay(origin, down);

    // An occluder hanging between the floor point and the light, facing down,
    // in a later list: occlusion asks every list.
    Fill(4, Ceiling(265, 300, 240, lit));
    const Vector3 shadowed = ShadeRay(origin, down);

    lists[2].Destroy();
    lists[4].Destroy();
    Fill(2, Floor(250, 0, 200, no_diffuse));
    const Vector3 reference = ShadeRay(origin, down);

    EXPECT_GT(in_light.x, shadowed.x);
    EXPECT_EQ(Bits(shadowed.x), Bits(reference.x));
    EXPECT_EQ(Bits(shadowed.y), Bits(reference.y));
    EXPECT_EQ(Bits(shadowed.z), Bits(reference.z));
    EXPECT_GT(shadowed.x, 0.0f);  // ambient and specular stay
}

}  // namespace
}  // namespace lumbox
