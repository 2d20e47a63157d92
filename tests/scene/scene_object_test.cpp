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
template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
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
    CaseName<RayCase>);

struct TriangleRuleCase {
    const char* name;
    ObjectRecord record;
    Vector4 origin, direction;
    bool hits;
};

class TriangleRules : public testing::TestWithParam<TriangleRuleCase> {};

TEST_P(TriangleRules, HitOrMiss) {
    const TriangleRuleCase& c = GetParam();
    Vector4 n, p;
    const float t = MakeTriangle(c.record).Intersect(n, p, c.origin, c.direction);
    if (c.hits)
        EXPECT_GE(t, 0.0f) << c.name;
    else
        EXPECT_EQ(t, kMiss) << c.name;
}

// A face with normal (-0.8, -0.6, 0) up to rounding, and two directions
// whose den rounds to -0.00001f and to the float below it. The first one's
// den is just below -0.00001f before rounding: it misses only if den is
// rounded before the strict comparison.
const ObjectRecord kSlope = TriangleRecord({0, 0, 0}, {0, 0, 10}, {3, -4, 0});
constexpr float kDenAtLimit = 0x1.a36e2ep-17f;
constexpr float kDenBelowLimit = 0x1.a36e30p-17f;

// A triangle and a start point a few subnormals from its corner V0, for
// which the first edge's dot product is positive but below the least
// subnormal float: compared with 0 before rounding, the point lies outside.
const ObjectRecord kCorner = TriangleRecord({0, 0, 0}, {-7, -9, -6}, {-5, -9, -8});
Vector4 AgainstNormal(const ObjectRecord& r) {
    const Vector4& n = MakeTriangle(r).m_normal;
    return {-n.x, -n.y, -n.z, 0};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TriangleRules,
    testing::Values(
        TriangleRuleCase{"den just below the threshold", kFloor, {100, 0.001f, 100, 1},
                         {1, std::nextafter(-0.00001f, -1.0f), 0, 0}, true},
        TriangleRuleCase{"den rounds to the threshold", kSlope, {1.5f - 5 * kDenAtLimit, -2, -3, 1},
                         {kDenAtLimit, 0, 1, 0}, false},
        TriangleRuleCase{"den rounds below the threshold", kSlope, {1.5f - 5 * kDenBelowLimit, -2, -3, 1},
                         {kDenBelowLimit, 0, 1, 0}, true},
        TriangleRuleCase{"edge dot product below the least float", kCorner,
                         {-0x1p-149f, 0x1p-148f, -0x1p-149f, 1}, AgainstNormal(kCorner), false},
        TriangleRuleCase{"at the corner itself", kCorner, {0, 0, 0, 1}, AgainstNormal(kCorner), true}),
    CaseName<TriangleRuleCase>);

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
        RayCase{"behind the origin", {185.5f, 265, 500, 1}, {0, 0, 1, 0}, kMiss, {}, {}},
        // On the surface: the near root is exactly 0 and taken, heading in ...
        RayCase{"on the surface heading in", {185.5f, 265, 69, 1}, {0, 0, 1, 0}, 0, {185.5f, 265, 69, 1},
                {0, 0, -1, 0}},
        // ... and heading out the far root is exactly 0 and taken.
        RayCase{"on the surface heading out", {185.5f, 265, 69, 1}, {0, 0, -1, 0}, 0, {185.5f, 265, 69, 1},
                {0, 0, -1, 0}}),
    CaseName<RayCase>);

// disc = b * b - len2 + r^2 evaluated in double, rounded once: in float
// arithmetic this ray, nearly tangent from afar, would meet the sphere at
// 0x1.606e08p+11 instead.
TEST(Sphere, DiscriminantIsRoundedOnce) {
    const Sphere ball = MakeSphere(SphereRecord({0, 0, 0}, 100));
    Vector4 n, p;
    const float t = ball.Intersect(n, p, {0x1.8e3c1ap+6f, 0, -0x1.619a38p+11f, 1}, {0, 0, 1, 0});
    EXPECT_EQ(Bits(t), Bits(0x1.606e5p+11f));
}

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

struct ShadeCase {
    const char* name;
    Material material;
    float NdotL, NdotH;
    Vector3 colour;  // compared bit for bit
};

class ShadeTable : public testing::TestWithParam<ShadeCase> {};

TEST_P(ShadeTable, GivesExpectedBits) {
    const ShadeCase& c = GetParam();
    SceneObject obj;
    obj.m_material = c.material;
    const Vector3 got = obj.Shade(c.NdotL, c.NdotH);
    EXPECT_EQ(Bits(got.x), Bits(c.colour.x)) << c.name;
    EXPECT_EQ(Bits(got.y), Bits(c.colour.y)) << c.name;
    EXPECT_EQ(Bits(got.z), Bits(c.colour.z)) << c.name;
}

constexpr Material kLampMaterial{{100, 100, 100, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, ShadeTable,
    testing::Values(
        ShadeCase{"lamp", kLampMaterial, 0.3f, 0.7f, {100, 100, 100}},
        ShadeCase{"ambient alone", kPlain, 0, 0, {0.01f, 0.05f, 0.02f}},
        // 0.01f + 0.01f + 0.1f rounded once is a hair above 0.12f (0x1.eb851ep-4).
        ShadeCase{"all terms", kPlain, 1, 1, {0x1.eb852p-4f, 0.2f, 0.14f}},
        ShadeCase{"the base raised to the power", {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 0}, 16}, 0, 0.5f,
                  {0x1p-16f, 0x1p-16f, 0x1p-16f}},
        // A power of 0 gives k = 1 even for a base of 0.
        ShadeCase{"power 0 of 0", {{0, 0, 0, 0}, {0, 0, 0, 0}, {0.5f, 0.25f, 2, 0}, 0}, 0, 0, {0.5f, 0.25f, 2}},
        // 1 + 2^-24 + 2^-30 rounded once is 1 + 2^-23; rounding after the
        // diffuse term ties to 1 and the specular term is then lost.
        ShadeCase{"one rounding per channel", {{1, 1, 1, 0}, {0x1p-24f, 0x1p-24f, 0x1p-24f, 0}, {0x1p-30f, 0x1p-30f, 0x1p-30f, 0}, 0},
                  1, 0, {1 + 0x1p-23f, 1 + 0x1p-23f, 1 + 0x1p-23f}},
        // k is rounded to float before it scales the specular colour; kept
        // in double it would make the sum 0x1.4df536p+0.
        ShadeCase{"k rounded to float", {{1, 1, 1, 0}, {0, 0, 0, 0}, {1, 1, 1, 0}, 3}, 0, 0x1.5876acp-1f,
                  {0x1.4df538p+0f, 0x1.4df538p+0f, 0x1.4df538p+0f}}),
    CaseName<ShadeCase>);

}  // namespace
}  // namespace lumbox
