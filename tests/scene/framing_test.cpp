#include <gtest/gtest.h>

#include <cmath>

#include "scene/framing.h"

namespace lumbox {
namespace {

Mesh Box(Vector3 lo, Vector3 hi) {
    Mesh m;
    m.positions = {lo, {hi.x, lo.y, lo.z}, hi, {1e30f, 1e30f, 1e30f}};  // the last is used by no face
    m.faces.push_back({{0, 1, 2}, {-1, -1, -1}, 0});
    return m;
}

double Distance(const Vector3& a, const Vector3& b) {
    return std::sqrt(std::pow(double(a.x) - b.x, 2) + std::pow(double(a.y) - b.y, 2) + std::pow(double(a.z) - b.z, 2));
}

TEST(Framing, BoundsCoverOnlyTheFacesCorners) {
    const Bounds b = MeshBounds(Box({-1, -2, -3}, {3, 2, 1}));
    EXPECT_FALSE(b.empty);
    EXPECT_EQ(b.min.x, -1);
    EXPECT_EQ(b.max.x, 3);
    EXPECT_EQ(b.centre.x, 1);
    EXPECT_EQ(b.centre.z, -1);
    EXPECT_FLOAT_EQ(b.radius, float(std::sqrt(16.0 + 16 + 16) / 2));
    EXPECT_TRUE(MeshBounds(Mesh{}).empty);
}

// Whatever the model's size and place, the framing camera is one the camera
// accepts, the bounding sphere just fits the field of view, and neither plane
// cuts into the model.
TEST(Framing, CameraFitsTheSphereAtEveryScale) {
    const struct {
        Vector3 lo, hi;
    } cases[] = {
        {{-1, -1, -1}, {1, 1, 1}},
        {{0, 0, 0}, {1e-4f, 2e-4f, 0}},
        {{-3e6f, 0, -1e6f}, {3e6f, 1e5f, 1e6f}},
        {{1e5f, 1e5f, 1e5f}, {1e5f + 1, 1e5f + 1, 1e5f + 1}},
        {{7, 7, 7}, {7, 7, 7}},  // one point
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo.x << " .. " << c.hi.x);
        const Bounds b = MeshBounds(Box(c.lo, c.hi));
        const CameraSettings s = FrameBounds(b);
        EXPECT_TRUE(MakeCamera(s, 64, 48).camera) << MakeCamera(s, 64, 48).error;
        const double radius = FramingRadius(b);
        EXPECT_GT(radius, 0);
        EXPECT_GE(radius, b.radius);
        const double d = Distance(s.eye, b.centre);
        // Never closer than the sphere needs; far off only by the eye's rounding.
        const double fit = std::sin(22.5 * 3.14159265358979323846 / 180);
        EXPECT_LE(radius / d, fit);
        EXPECT_GE(radius / d, fit * 0.95);
        EXPECT_EQ(s.lookAt.x, b.centre.x);
        EXPECT_GT(s.eye.z, b.centre.z);
        const ClipPlanes planes = PlanesFor(b, s.eye);
        EXPECT_EQ(planes.zNear, s.zNear);
        EXPECT_LT(s.zNear, d - radius);
        EXPECT_GE(s.zFar, d + radius * 0.999);
        EXPECT_GE(planes.farLimit, 9 * (d + radius));
    }
}

TEST(Framing, DefaultLightIsAboveTheEye) {
    const Bounds b = MeshBounds(Box({-1, -1, -1}, {1, 1, 1}));
    CameraSettings s = FrameBounds(b);
    s.up = {0, 0, 2};  // any length
    const Vector3 light = DefaultLightPosition(b, s);
    EXPECT_EQ(light.x, s.eye.x);
    EXPECT_EQ(light.y, s.eye.y);
    EXPECT_FLOAT_EQ(light.z, s.eye.z + FramingRadius(b));
}

}  // namespace
}  // namespace lumbox
