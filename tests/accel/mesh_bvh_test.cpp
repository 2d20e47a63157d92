// The hierarchy's queries against the face-by-face search, bit for bit, on
// random meshes and on those where a box or a tie could go wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "mesh_cases.h"

namespace lumbox {
namespace {

using namespace testing_mesh;

struct MeshCase {
    const char* name;
    Mesh mesh;
    std::vector<Vector4> origins;
};

void PrintTo(const MeshCase& c, std::ostream* os) { *os << c.name; }

Mesh Copies(const Vector3& a, const Vector3& b, const Vector3& c, int count) {
    Mesh mesh;
    mesh.positions = {a, b, c};
    for (int i = 0; i < count; ++i) mesh.faces.push_back({{0, 1, 2}, {-1, -1, -1}, 0});
    return mesh;
}

// Triangles with every corner on one line, or two corners the same, among
// ordinary ones: they have no area, and some no normal.
Mesh Degenerate() {
    Mesh mesh = RandomSoup(5, 40, 10, 2);
    AddFace(mesh, {1, 1, 1}, {2, 2, 2}, {3, 3, 3});
    AddFace(mesh, {4, 4, 4}, {4, 4, 4}, {5, 6, 7});
    AddFace(mesh, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    AddFace(mesh, {0, 5, 5}, {10, 5, 5}, {10, 5 + 0x1p-20f, 5});
    return mesh;
}

// Needles below the boxes' limit on shape, and coordinates beyond their
// limit on size: those faces are tested by every ray.
Mesh Loose() {
    Mesh mesh = Grid(4, 2, 0);
    AddFace(mesh, {0, 1, 0}, {8, 1, 0}, {8, 1 + 0x1p-22f, 0.5f});
    AddFace(mesh, {0x1p41f, 0, 0}, {0, 0x1p41f, 1}, {0, 0, 2});
    AddFace(mesh, {1, -1, 1}, {2, -1, 1}, {1, -1, 2});
    return mesh;
}

// Two faces the same, and one behind another on the same plane with its
// corners in another order: exact ties.
Mesh Ties() {
    Mesh mesh = Grid(3, 1, 0);
    AddFace(mesh, {0.5f, 0, 0.5f}, {2.5f, 0, 0.5f}, {0.5f, 0, 2.5f});
    AddFace(mesh, {0.5f, 0, 0.5f}, {2.5f, 0, 0.5f}, {0.5f, 0, 2.5f});
    AddFace(mesh, {0.5f, 0, 2.5f}, {2.5f, 0, 0.5f}, {0.5f, 0, 0.5f});
    return mesh;
}

// Slabs of faces far from the origin, small against their coordinates.
Mesh Far() {
    Mesh mesh = RandomSoup(9, 300, 1, 0.05f);
    for (Vector3& p : mesh.positions) p = {p.x + 3000, p.y - 2500, p.z + 4000};
    return mesh;
}

std::vector<MeshCase> Cases() {
    const Vector4 outside{-20, 7, -30, 1};
    return {
        {"one triangle", Copies({0, 0, 0}, {4, 0, 0}, {0, 4, 1}, 1), {outside, {1, 1, -5, 1}, {1, 1, 5, 1}}},
        {"random soup", RandomSoup(1, 3000, 50, 3), {outside, {25, 25, 25, 1}, {1, 49, 2, 1}}},
        {"tiny faces", RandomSoup(2, 2000, 1, 0.01f), {outside, {0.5f, 0.5f, 0.5f, 1}}},
        {"grid", Grid(40, 0.25f, 1), {{5, 3, 5, 1}, {5, -3, 5, 1}, {-1, 1, 5, 1}, {0.25f, 1, 0.25f, 1}}},
        {"sphere", Icosphere(4, {1, 2, 3}, 2), {outside, {1, 2, 3, 1}, {1, 2, 5.5f, 1}}},
        {"copies", Copies({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 100000), {{0.25f, 0.25f, -1, 1}, {0.25f, 0.25f, 1, 1}}},
        {"degenerate", Degenerate(), {outside, {5, 5, 5, 1}}},
        {"loose", Loose(), {{4, 5, 4, 1}, {4, -5, 4, 1}, {1, 0.5f, -3, 1}}},
        {"ties", Ties(), {{1, 2, 1, 1}, {1, -2, 1, 1}, {0.5f, 1, 0.5f, 1}}},
        {"far", Far(), {{3000.5f, -2499.5f, 3990, 1}, {3000.5f, -2499.5f, 4000.5f, 1}, {0, 0, 0, 1}}},
    };
}

class MeshQueries : public testing::TestWithParam<MeshCase> {};

TEST_P(MeshQueries, AnswerFaceByFace) {
    const MeshCase& c = GetParam();
    const MeshBvh bvh(c.mesh, 3);
    const std::size_t limit = c.mesh.faces.size() > 20000 ? 60 : 800;
    int hits = 0;
    for (const TestRay& ray : RaysAt(c.mesh, c.origins, 7, limit)) hits += ExpectSameAnswers(bvh, c.mesh, ray);
    for (const TestRay& ray : AxisRays(c.origins)) ExpectSameAnswers(bvh, c.mesh, ray);
    EXPECT_GT(hits, 0) << "no ray met the mesh, so nothing was compared";
}

// The traversal is one walk per octant of the direction (which faces of a
// box it enters by): from inside a sphere, rays to every face's centre
// take each walk, and each must answer as the search does.
TEST(MeshOctants, EveryWalkAnswersFaceByFace) {
    const Vector3 centre{0.3f, -0.2f, 0.1f};
    const Mesh mesh = Icosphere(3, centre, 2);
    const MeshBvh bvh(mesh, 2);
    const Vector4 origin{centre.x + 0.01f, centre.y - 0.02f, centre.z + 0.03f, 1};
    int hits[8] = {};
    for (const MeshFace& f : mesh.faces) {
        Vector3 mid{0, 0, 0};
        for (std::int32_t v : f.position) {
            const Vector3& p = mesh.positions[std::size_t(v)];
            mid = {mid.x + p.x / 3, mid.y + p.y / 3, mid.z + p.z / 3};
        }
        const TestRay ray{origin, Toward(origin, Point(mid))};
        const int octant = int(std::signbit(ray.direction.x)) | int(std::signbit(ray.direction.y)) << 1 |
                           int(std::signbit(ray.direction.z)) << 2;
        hits[octant] += ExpectSameAnswers(bvh, mesh, ray);
    }
    for (int octant = 0; octant < 8; ++octant) EXPECT_GT(hits[octant], 0) << "octant " << octant;
}

INSTANTIATE_TEST_SUITE_P(Meshes, MeshQueries, testing::ValuesIn(Cases()), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (ch == ' ') ch = '_';
    return name;
});

}  // namespace
}  // namespace lumbox
