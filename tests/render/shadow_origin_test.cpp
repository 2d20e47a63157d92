// Shadows on a coarse smooth mesh: where the smooth normal faces the light, a
// convex model casts no shadow on itself, whatever its faces.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "render/scene_mesh.h"
#include "render/shade_ray.h"

namespace lumbox {
namespace {

// A unit sphere as an octahedron split `splits` times, its vertices on the
// sphere and their normals the exact radial directions: the coarser, the more
// its flat faces differ from the surface the normals describe.
Mesh CoarseSphere(int splits) {
    Mesh mesh;
    mesh.materials.push_back({{0.1f, 0.1f, 0.1f, 0}, {0.8f, 0.8f, 0.8f, 0}, {0, 0, 0, 0}, 1.0f});
    std::vector<Vector3> corners = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<std::array<Vector3, 3>> faces;
    for (int sx : {0, 1})
        for (int sy : {2, 3})
            for (int sz : {4, 5}) faces.push_back({corners[sx], corners[sy], corners[sz]});
    const auto onSphere = [](Vector3 a, Vector3 b) {
        Vector3 m(a.x + b.x, a.y + b.y, a.z + b.z);
        const float length = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
        return Vector3(m.x / length, m.y / length, m.z / length);
    };
    for (int i = 0; i < splits; ++i) {
        std::vector<std::array<Vector3, 3>> finer;
        for (const auto& f : faces) {
            const Vector3 ab = onSphere(f[0], f[1]), bc = onSphere(f[1], f[2]), ca = onSphere(f[2], f[0]);
            finer.push_back({f[0], ab, ca});
            finer.push_back({ab, f[1], bc});
            finer.push_back({ca, bc, f[2]});
            finer.push_back({ab, bc, ca});
        }
        faces = finer;
    }
    for (const auto& f : faces) {
        MeshFace face{};
        for (int k = 0; k < 3; ++k) {
            face.position[k] = face.normal[k] = std::int32_t(mesh.positions.size());
            mesh.positions.push_back(f[std::size_t(k)]);
            mesh.normals.push_back(f[std::size_t(k)]);
        }
        mesh.faces.push_back(face);
    }
    return mesh;
}

struct Shadows {
    int lit = 0;        // hits whose smooth normal faces the light clearly
    int from_hit = 0;   // of those, shadowed when the ray starts at the hit
    int from_lift = 0;  // of those, shadowed when it starts at ShadowOrigin
};

// Rays along -z over a grid onto the sphere, a far light low on the right.
Shadows CountShadows(const SceneMesh& sphere) {
    const Vector4 light{30, 2, 6, 1};
    const Vector4 along{0, 0, -1, 0};
    Shadows count;
    for (int j = 0; j < 80; ++j)
        for (int i = 0; i < 80; ++i) {
            const Vector4 origin{-1 + (i + 0.5f) / 40, -1 + (j + 0.5f) / 40, 5, 1};
            MeshHit hit{};
            if (!(FindNearestOnMesh(sphere, 1e4f, hit, PreparedRay(origin, along)) < 1e4f)) continue;
            const Vector4 n = ShadingNormal(sphere.mesh, hit, along);
            Light lamp{};
            lamp.position = light;
            const LightRay to_light = TowardLight(lamp, hit.point);
            if (!(Dot3(n, to_light.direction) > 0.1f)) continue;
            ++count.lit;
            const auto shadowed = [&](const Vector4& from) {
                const LightRay ray = TowardLight(lamp, from);
                return IsOccludedByMesh(sphere, ray.distance * ObjectList::kOcclusionNear,
                                        ray.distance * ObjectList::kOcclusionFar, PreparedRay(from, ray.direction));
            };
            count.from_hit += shadowed(hit.point);
            count.from_lift += shadowed(ShadowOrigin(sphere.mesh, hit, n));
        }
    return count;
}

TEST(ShadowOrigin, ACoarseSmoothSphereDoesNotShadowItsLitSide) {
    for (int splits : {0, 1, 2}) {
        const SceneMesh sphere(CoarseSphere(splits), 1);
        const Shadows count = CountShadows(sphere);
        ASSERT_GT(count.lit, 1000) << splits;
        // The flat faces do shadow each other from the hit (what the lift mends).
        EXPECT_GT(count.from_hit, 0) << splits;
        EXPECT_EQ(count.from_lift, 0) << splits;
    }
}

TEST(ShadowOrigin, FlatFacesStartAtTheHit) {
    Mesh mesh = CoarseSphere(1);
    for (MeshFace& face : mesh.faces) face.normal[0] = face.normal[1] = face.normal[2] = -1;
    const SceneMesh sphere(std::move(mesh), 1);
    const Vector4 along{0, 0, -1, 0};
    MeshHit hit{};
    ASSERT_LT(FindNearestOnMesh(sphere, 1e4f, hit, PreparedRay({0.3f, 0.2f, 5, 1}, along)), 1e4f);
    const Vector4 from = ShadowOrigin(sphere.mesh, hit, ShadingNormal(sphere.mesh, hit, along));
    EXPECT_EQ(from.x, hit.point.x);
    EXPECT_EQ(from.y, hit.point.y);
    EXPECT_EQ(from.z, hit.point.z);
}

// The lifted point lies outside the faces, on the ray's side, and stands out
// of the sphere no more than the face lies inside it.
TEST(ShadowOrigin, TheLiftGoesOutwardsAndStaysNearTheSurface) {
    const SceneMesh sphere(CoarseSphere(1), 1);
    const Vector4 along{0, 0, -1, 0};
    for (float x : {-0.7f, -0.2f, 0.0f, 0.35f, 0.6f}) {
        MeshHit hit{};
        ASSERT_LT(FindNearestOnMesh(sphere, 1e4f, hit, PreparedRay({x, 0.15f, 5, 1}, along)), 1e4f) << x;
        const Vector4 from = ShadowOrigin(sphere.mesh, hit, ShadingNormal(sphere.mesh, hit, along));
        const float r_hit = Length3(hit.point), r_from = Length3(from);
        EXPECT_GE(r_from, r_hit) << x;
        EXPECT_LE(r_from - 1.0f, 1.0f - r_hit) << x;
    }
}

}  // namespace
}  // namespace lumbox
