#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <type_traits>

#include "../support/float_bits.h"
#include "../support/records.h"
#include "scene/object_list.h"
#include "scene/scene_object.h"

namespace lumbox {
namespace {

using namespace testing_records;

Triangle MakeTriangle(const ObjectRecord& r) {
    Triangle t;
    t.InitFromRecord(r);
    return t;
}

Sphere MakeSphere(const ObjectRecord& r) {
    Sphere s;
    s.InitFromRecord(r);
    return s;
}

const ObjectRecord kFloor = TriangleRecord({0, 0, 0}, {552.8f, 0, 0}, {0, 0, 559.2f});
const ObjectRecord kBall = SphereRecord({185.5f, 265, 169}, 100);

TEST(Triangle, InitFromRecordKeepsVerticesAndDerivesTheFrontNormal) {
    const Triangle t = MakeTriangle(kFloor);
    EXPECT_EQ(t.m_type, kTriangle);
    EXPECT_EQ(t.m_vertices[1].x, 552.8f);
    EXPECT_EQ(t.m_vertices[2].w, 1.0f);
    EXPECT_EQ(t.m_normal.x, 0.0f);
    EXPECT_EQ(t.m_normal.y, 1.0f);
    EXPECT_EQ(t.m_normal.z, 0.0f);
    EXPECT_EQ(t.m_normal.w, 0.0f);
    EXPECT_EQ(Bits(t.m_material.specular.x), Bits(0.1f));
    EXPECT_EQ(t.m_material.power, 16.0f);
}

struct RayCase {
    const char* name;
    Vector4 origin, direction;
    float t;                  // kMiss for a miss
    Vector4 point, normal;    // checked on a hit only
};

// Test names from the cases' descriptions.
std::string CaseName(const testing::TestParamInfo<RayCase>& info) {
    std::string s = info.param.name;
    for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
}

// Runs the case's ray against object; on a hit, point and normal must be exact.
template <class Object>
void ExpectRay(const Object& object, const RayCase& c) {
    Vector4 n{7, 7, 7, 7}, p{7, 7, 7, 7};
    const float t = object.Intersect(n, p, c.origin, c.direction);
    ASSERT_EQ(t, c.t) << c.name;
    if (t == kMiss) return;
    EXPECT_EQ(p.x, c.point.x);
    EXPECT_EQ(p.y, c.point.y);
    EXPECT_EQ(p.z, c.point.z);
    EXPECT_EQ(p.w, 1.0f);
    EXPECT_EQ(n.x, c.normal.x);
    EXPECT_EQ(n.y, c.normal.y);
    EXPECT_EQ(n.z, c.normal.z);
    if constexpr (std::is_same_v<Object, Triangle>) {
        EXPECT_EQ(n.w, 0.0f);  // a sphere's is left open
    }
}

class TriangleRays : public testing::TestWithParam<RayCase> {};

TEST_P(TriangleRays, Floor) { ExpectRay(MakeTriangle(kFloor), GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, TriangleRays,
    testing::Values(
        RayCase{"front", {100, 10, 100, 1}, {0, -1, 0, 0}, 10, {100, 0, 100, 1}, {0, 1, 0, 0}},
        RayCase{"back side", {100, 10, 100, 1}, {0, 1, 0, 0}, kMiss, {}, {}},
        RayCase{"beyond edge V1-V2", {600, 10, 100, 1}, {0, -1, 0, 0}, kMiss, {}, {}},
        RayCase{"on edge V0-V1", {100, 10, 0, 1}, {0, -1, 0, 0}, 10, {100, 0, 0, 1}, {0, 1, 0, 0}},
        RayCase{"plane behind", {100, -10, 100, 1}, {0, -1, 0, 0}, kMiss, {}, {}},
        RayCase{"starting on the plane", {100, 0, 100, 1}, {0, -1, 0, 0}, 0, {100, 0, 100, 1}, {0, 1, 0, 0}},
        RayCase{"parallel", {100, 10, 100, 1}, {1, 0, 0, 0}, kMiss, {}, {}},
        // den = -0.00001f exactly is not below the threshold: a grazing ray misses.
        RayCase{"grazing at the threshold", {100, 10, 100, 1}, {1, -0.00001f, 0, 0}, kMiss, {}, {}}),
    CaseName);

TEST(Triangle, JustBelowTheGrazingThresholdHits) {
    const Triangle floor = MakeTriangle(kFloor);
    Vector4 n, p;
    const float den = std::nextafter(-0.00001f, -1.0f);
    EXPECT_GT(floor.Intersect(n, p, {100, 0.001f, 100, 1}, {1, den, 0, 0}), 0.0f);
}

TEST(Triangle, CollinearVerticesGiveAZeroNormalThatNothingHits) {
    const Triangle line = MakeTriangle(TriangleRecord({0, 0, 0}, {1, 1, 1}, {2, 2, 2}));
    EXPECT_EQ(line.m_normal.x, 0.0f);
    EXPECT_EQ(line.m_normal.y, 0.0f);
    EXPECT_EQ(line.m_normal.z, 0.0f);
    Vector4 n, p;
    for (const Vector4& d : {Vector4{1, 0, 0, 0}, Vector4{0, -1, 0, 0}, Vector4{0, 0, 1, 0}})
        EXPECT_EQ(line.Intersect(n, p, {1, 5, 1, 1}, d), kMiss);
}

class SphereRays : public testing::TestWithParam<RayCase> {};

TEST_P(SphereRays, BallOfRadius100) { ExpectRay(MakeSphere(kBall), GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SphereRays,
    testing::Values(
        RayCase{"front", {185.5f, 265, -800, 1}, {0, 0, 1, 0}, 869, {185.5f, 265, 69, 1}, {0, 0, -1, 0}},
        RayCase{"from the centre", {185.5f, 265, 169, 1}, {0, 0, 1, 0}, 100, {185.5f, 265, 269, 1},
                {0, 0, 1, 0}},
        RayCase{"tangent", {285.5f, 265, -800, 1}, {0, 0, 1, 0}, 969, {285.5f, 265, 169, 1}, {1, 0, 0, 0}},
        RayCase{"passing by", {335.5f, 265, -800, 1}, {0, 0, 1, 0}, kMiss, {}, {}},
        RayCase{"behind the origin", {185.5f, 265, 500, 1}, {0, 0, 1, 0}, kMiss, {}, {}}),
    CaseName);

TEST(Sphere, InitFromRecordSquaresTheRadiusAndAMissLeavesTheOutputs) {
    const Sphere ball = MakeSphere(SphereRecord({1, 2, 3}, 0.1f));
    EXPECT_EQ(ball.m_type, kSphere);
    EXPECT_EQ(Bits(ball.m_radius2), Bits(0.1f * 0.1f));
    EXPECT_EQ(ball.m_centre.z, 3.0f);
    Vector4 n{7, 7, 7, 7}, p{8, 8, 8, 8};
    EXPECT_EQ(ball.Intersect(n, p, {50, 50, 50, 1}, {1, 0, 0, 0}), kMiss);
    EXPECT_EQ(n.x, 7.0f);
    EXPECT_EQ(p.w, 8.0f);
}

TEST(Shade, MaterialTerms) {
    SceneObject lamp;
    lamp.m_material = {{100, 100, 100, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0};
    for (float f : {0.0f, 0.3f, 1.0f}) {
        const Vector3 c = lamp.Shade(f, f);  // power 0: NdotH^0 = 1 even for 0
        EXPECT_EQ(c.x, 100.0f);
        EXPECT_EQ(c.z, 100.0f);
    }

    SceneObject obj;
    obj.m_material = kPlain;
    const Vector3 ambient = obj.Shade(0, 0);
    EXPECT_EQ(Bits(ambient.x), Bits(0.01f));
    EXPECT_EQ(Bits(ambient.y), Bits(0.05f));
    EXPECT_EQ(Bits(ambient.z), Bits(0.02f));
    const Vector3 full = obj.Shade(1, 1);
    EXPECT_FLOAT_EQ(full.x, 0.12f);
    EXPECT_FLOAT_EQ(full.y, 0.2f);
    EXPECT_FLOAT_EQ(full.z, 0.14f);

    // The specular base is raised to the power: 0.5^16.
    SceneObject shiny;
    shiny.m_material = {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 0}, 16};
    EXPECT_EQ(shiny.Shade(0, 0.5f).x, 0x1p-16f);
}

}  // namespace
}  // namespace lumbox
