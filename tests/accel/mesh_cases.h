#pragma once

// Meshes and rays the hierarchy's tests share, and the bit-for-bit
// comparison of its queries with the face-by-face search.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "../support/float_bits.h"
#include "accel/face_by_face.h"
#include "accel/mesh_bvh.h"
#include "math/operations.h"
#include "scene/mesh.h"
#include "scene/object_list.h"

namespace lumbox::testing_mesh {

// Uniform floats from a fixed generator: the same numbers on every library.
class Random {
public:
    explicit Random(std::uint32_t seed) : m_engine(seed) {}
    float Unit() { return float(m_engine() >> 8) * 0x1p-24f; }
    float In(float lo, float hi) { return lo + (hi - lo) * Unit(); }
    std::uint32_t Below(std::uint32_t n) { return m_engine() % n; }

private:
    std::mt19937 m_engine;
};

inline void AddFace(Mesh& mesh, const Vector3& a, const Vector3& b, const Vector3& c) {
    const std::int32_t base = std::int32_t(mesh.positions.size());
    mesh.positions.push_back(a);
    mesh.positions.push_back(b);
    mesh.positions.push_back(c);
    mesh.faces.push_back({{base, base + 1, base + 2}, {-1, -1, -1}, 0});
}

// count triangles with corners anywhere in a cube of side `size` at the
// origin, each at most `extent` across.
inline Mesh RandomSoup(std::uint32_t seed, int count, float size, float extent) {
    Random random(seed);
    Mesh mesh;
    for (int i = 0; i < count; ++i) {
        const Vector3 a{random.In(0, size), random.In(0, size), random.In(0, size)};
        const auto near = [&] {
            return Vector3{a.x + random.In(-extent, extent), a.y + random.In(-extent, extent),
                           a.z + random.In(-extent, extent)};
        };
        AddFace(mesh, a, near(), near());
    }
    return mesh;
}

// A grid of n x n squares in the plane y = height, two triangles each, with
// shared corners: coplanar faces with shared edges.
inline Mesh Grid(int n, float cell, float height) {
    Mesh mesh;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) mesh.positions.push_back({i * cell, height, j * cell});
    const auto at = [n](int i, int j) { return std::int32_t(j * (n + 1) + i); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            mesh.faces.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1)}, {-1, -1, -1}, 0});
            mesh.faces.push_back({{at(i, j), at(i + 1, j + 1), at(i, j + 1)}, {-1, -1, -1}, 0});
        }
    return mesh;
}

// A closed sphere of radius r around c: 20 * 4^levels faces sharing corners.
Mesh Icosphere(int levels, const Vector3& c, float r);

struct TestRay {
    Vector4 origin, direction;
};

inline Vector4 Toward(const Vector4& from, const Vector4& to) {
    Vector4 d = to - from;
    d.w = 0;
    Normalize3(d, d);
    return d;
}

inline Vector4 Point(const Vector3& p) { return {p.x, p.y, p.z, 1}; }

// Rays at every face's corners, edge midpoints and centre from the given
// origins, and random ones; at most `limit` of them.
std::vector<TestRay> RaysAt(const Mesh& mesh, const std::vector<Vector4>& origins, std::uint32_t seed,
                            std::size_t limit);

// The rays along the three axes both ways from each origin, +0 and -0 in
// the other components.
std::vector<TestRay> AxisRays(const std::vector<Vector4>& origins);

// Both queries of the hierarchy against the face-by-face search on one
// ray, bit for bit, for several starting distances and occlusion stretches
// round the first hit. Returns whether the ray hit.
bool ExpectSameAnswers(const MeshBvh& bvh, const Mesh& mesh, const TestRay& ray);

}  // namespace lumbox::testing_mesh
