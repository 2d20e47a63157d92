#include "mesh_cases.h"

#include <array>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <utility>

namespace lumbox::testing_mesh {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

std::string Describe(const TestRay& r) {
    char text[160];
    std::snprintf(text, sizeof text, "ray from (%a, %a, %a) along (%a, %a, %a)", double(r.origin.x),
                  double(r.origin.y), double(r.origin.z), double(r.direction.x), double(r.direction.y),
                  double(r.direction.z));
    return text;
}

void ExpectSameVector(const Vector4& a, const Vector4& b, const char* what) {
    EXPECT_EQ(Bits(a.x), Bits(b.x)) << what;
    EXPECT_EQ(Bits(a.y), Bits(b.y)) << what;
    EXPECT_EQ(Bits(a.z), Bits(b.z)) << what;
    EXPECT_EQ(Bits(a.w), Bits(b.w)) << what;
}

}  // namespace

Mesh Icosphere(int levels, const Vector3& c, float r) {
    const double t = (1 + std::sqrt(5.0)) / 2;
    std::vector<std::array<double, 3>> p = {{-1, t, 0}, {1, t, 0},  {-1, -t, 0}, {1, -t, 0},
                                            {0, -1, t}, {0, 1, t},  {0, -1, -t}, {0, 1, -t},
                                            {t, 0, -1}, {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<int, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                         {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                         {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                         {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    for (auto& q : p) {
        const double l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
        for (double& x : q) x /= l;
    }
    for (int level = 0; level < levels; ++level) {
        std::map<std::pair<int, int>, int> middle;
        const auto mid = [&](int a, int b) {
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            const auto found = middle.find(key);
            if (found != middle.end()) return found->second;
            std::array<double, 3> m{};
            for (int k = 0; k < 3; ++k) m[std::size_t(k)] = p[std::size_t(a)][std::size_t(k)] + p[std::size_t(b)][std::size_t(k)];
            const double l = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
            for (double& x : m) x /= l;
            p.push_back(m);
            middle.emplace(key, int(p.size() - 1));
            return int(p.size() - 1);
        };
        std::vector<std::array<int, 3>> finer;
        for (const auto& q : f) {
            const int a = mid(q[0], q[1]), b = mid(q[1], q[2]), d = mid(q[2], q[0]);
            finer.push_back({q[0], a, d});
            finer.push_back({q[1], b, a});
            finer.push_back({q[2], d, b});
            finer.push_back({a, b, d});
        }
        f.swap(finer);
    }
    Mesh mesh;
    for (const auto& q : p)
        mesh.positions.push_back({float(c.x + r * q[0]), float(c.y + r * q[1]), float(c.z + r * q[2])});
    for (const auto& q : f) mesh.faces.push_back({{q[0], q[1], q[2]}, {-1, -1, -1}, 0});
    return mesh;
}

std::vector<TestRay> RaysAt(const Mesh& mesh, const std::vector<Vector4>& origins, std::uint32_t seed,
                            std::size_t limit) {
    Random random(seed);
    std::vector<TestRay> rays;
    const auto add = [&](const Vector4& from, const Vector4& to) {
        if (rays.size() < limit) rays.push_back({from, Toward(from, to)});
    };
    const std::size_t faces = mesh.faces.size();
    const std::size_t step = faces > 64 ? faces / 64 : 1;
    for (const Vector4& o : origins) {
        for (std::size_t i = 0; i < faces; i += step) {
            const MeshFace& f = mesh.faces[i];
            const Vector3& a = mesh.positions[std::size_t(f.position[0])];
            const Vector3& b = mesh.positions[std::size_t(f.position[1])];
            const Vector3& c = mesh.positions[std::size_t(f.position[2])];
            add(o, Point(a));
            add(o, Point(b));
            add(o, Point({(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}));
            add(o, Point({(b.x + c.x) / 2, (b.y + c.y) / 2, (b.z + c.z) / 2}));
            add(o, Point({(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3}));
        }
        for (int i = 0; i < 16; ++i)
            add(o, {o.x + random.In(-1, 1), o.y + random.In(-1, 1), o.z + random.In(-1, 1), 1});
    }
    return rays;
}

std::vector<TestRay> AxisRays(const std::vector<Vector4>& origins) {
    std::vector<TestRay> rays;
    for (const Vector4& o : origins)
        for (int k = 0; k < 3; ++k)
            for (float sign : {1.0f, -1.0f})
                for (float zero : {0.0f, -0.0f}) {
                    Vector4 d{zero, zero, zero, 0};
                    (k == 0 ? d.x : k == 1 ? d.y : d.z) = sign;
                    rays.push_back({o, d});
                }
    return rays;
}

bool ExpectSameAnswers(const MeshBvh& bvh, const Mesh& mesh, const TestRay& ray) {
    SCOPED_TRACE(Describe(ray));
    const PreparedRay prepared(ray.origin, ray.direction);
    const auto nearest = [&](float best) {
        SCOPED_TRACE("from best " + std::to_string(best));
        const MeshHit untouched{-7, {-7, -7, -7, -7}, {-7, -7, -7, -7}};
        MeshHit expected = untouched, got = untouched;
        const float te = FindNearestFaceByFace(mesh, best, expected, prepared);
        const float tg = bvh.FindNearest(best, got, prepared);
        EXPECT_EQ(Bits(te), Bits(tg));
        EXPECT_EQ(expected.face, got.face);
        ExpectSameVector(expected.point, got.point, "point");
        ExpectSameVector(expected.normal, got.normal, "normal");
        return te;
    };
    const auto occluded = [&](double lower, double upper) {
        EXPECT_EQ(IsOccludedFaceByFace(mesh, lower, upper, prepared), bvh.IsOccluded(lower, upper, prepared))
            << "over [" << lower << ", " << upper << ")";
    };
    const float t = nearest(kInf);
    nearest(10000.0f);
    if (!(t < kInf)) {
        occluded(0, 1e30);
        return false;
    }
    // At the hit's own distance an earlier face may not take it; just beyond, it may.
    nearest(t);
    nearest(std::nextafter(t, kInf));
    nearest(std::nextafter(t, 0.0f));
    for (float d : {t / 0.99f, std::nextafter(t / 0.99f, 0.0f), std::nextafter(t / 0.99f, kInf), 2 * t, t})
        occluded(d * ObjectList::kOcclusionNear, d * ObjectList::kOcclusionFar);
    occluded(t, double(t) + 1);
    occluded(0, t);
    return true;
}

}  // namespace lumbox::testing_mesh
