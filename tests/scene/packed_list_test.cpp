// The packed queries against the object-by-object ones, bit for bit, on rays
// aimed where the packing could go wrong: at vertices and edges, at grazing
// angles, and just inside and outside the margins of the packed boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <cmath>
#include <string>
#include <vector>

#include "../support/float_bits.h"
#include "../support/list_paths.h"
#include "../support/records.h"
#include "math/operations.h"
#include "scene/builtin_scene.h"
#include "scene/object_list.h"

namespace lumbox {
namespace {

using namespace testing_lists;
using testing_records::TriangleRecord;

struct ListCase {
    const char* name;
    std::vector<ObjectRecord> records;
    std::vector<Vector4> origins;  // rays start here, besides those made for each target
};

const Vector4 kEye{278, 273, -800, 1};
constexpr float kNoLimit = 1e30f;

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

std::vector<ObjectRecord> Table(const ObjectRecord* records, int count) { return {records, records + count}; }

// A flat square and a needle whose corner is far below the packing's limit
// on angles: the needle gets no box, so the list is packed without one.
std::vector<ObjectRecord> Thin() {
    return {TriangleRecord({0, 10, 0}, {0, 10, 100}, {100, 10, 0}),
            TriangleRecord({100, 10, 0}, {0, 10, 100}, {100, 10, 100}),
            TriangleRecord({0, 0, 50}, {0, 0.5f, 50}, {300, 0.25f, 50})};
}

// A slab 1/64 thick: well shaped, with a box much thinner than its margin.
std::vector<ObjectRecord> Slab() {
    const float t = 0x1p-6f;
    return {TriangleRecord({-50, 0, -50}, {-50, 0, 50}, {50, 0, -50}),
            TriangleRecord({50, 0, -50}, {-50, 0, 50}, {50, 0, 50}),
            TriangleRecord({-50, t, -50}, {50, t, -50}, {-50, t, 50}),
            TriangleRecord({50, t, -50}, {50, t, 50}, {-50, t, 50})};
}

// Coordinates near the packing's limit of 2^20, and one list beyond it.
std::vector<ObjectRecord> Large(float s) {
    return {TriangleRecord({-s, -s, s}, {s, -s, s}, {-s, s, s}), TriangleRecord({s, -s, s}, {s, s, s}, {-s, s, s}),
            TriangleRecord({-s, -s, -s / 2}, {-s, s, -s / 2}, {s, -s, -s / 2})};
}

// A small closed tetrahedron far from the origin: rays from near it start
// beyond the distance within which the boxes may skip.
std::vector<ObjectRecord> Far() {
    const Vector3 a{3000, -2500, 4000}, b{3001, -2500, 4000}, c{3000, -2499, 4000}, d{3000, -2500, 4001};
    return {TriangleRecord(a, c, b), TriangleRecord(a, b, d), TriangleRecord(a, d, c), TriangleRecord(b, c, d)};
}

const double kPi = std::acos(-1.0);

// Sixteen triangles, as many as are packed, in a fan round the z axis.
std::vector<ObjectRecord> Fan() {
    std::vector<ObjectRecord> r;
    for (int i = 0; i < 16; ++i) {
        const double a0 = i * kPi / 8, a1 = (i + 1) * kPi / 8;
        r.push_back(TriangleRecord({0, 0, 30}, {float(40 * std::cos(a1)), float(40 * std::sin(a1)), float(30 + i)},
                                   {float(40 * std::cos(a0)), float(40 * std::sin(a0)), float(30 + i)}));
    }
    return r;
}

std::vector<ListCase> Lists() {
    return {
        {"box", Table(g_boxRecords, 12), {kEye, {278, 273, 279.5f, 1}, {278, 548.8f, 279.5f, 1}, {10, 540, 550, 1}}},
        {"short block", Table(g_shortBlockRecords, 10), {kEye, {185.5f, 265, 169, 1}, {278, 548.8f, 279.5f, 1}}},
        {"tall block", Table(g_tallBlockRecords, 10), {kEye, {368.5f, 430, 351, 1}, {278, 548.8f, 279.5f, 1}}},
        {"one triangle", {g_boxRecords[10]}, {kEye, {100, 300, 100, 1}}},
        {"thin", Thin(), {{50, 200, 50, 1}, {150, 5, -100, 1}}},
        {"slab", Slab(), {{0, 100, 0, 1}, {0, -100, 0, 1}, {200, 0x1p-7f, 0, 1}}},
        {"large", Large(0x1p19f), {{0, 0, 0, 1}, {1000, -3000, -2000, 1}}},
        {"beyond the limit", Large(0x1p21f), {{0, 0, 0, 1}, {1000, -3000, -2000, 1}}},
        {"far", Far(), {{0, 0, 0, 1}, {3000.25f, -2499.75f, 3990, 1}, {2990, -2490, 4010, 1}}},
        {"fan", Fan(), {{0, 0, -100, 1}, {10, 10, 0, 1}, {0, 0, 30.5f, 1}}},
    };
}

Vector4 Toward(const Vector4& from, const Vector4& to) {
    Vector4 d = to - from;
    d.w = 0;
    Normalize3(d, d);
    return d;
}

Vector4 Nudged(const Vector4& p, float toward) {
    return {std::nextafter(p.x, toward), std::nextafter(p.y, toward), std::nextafter(p.z, toward), 1};
}

struct Ray {
    Vector4 origin, direction;
};

// Both paths of one list on one ray, for several limits around the first
// hit. Returns whether the ray hit anything.
bool ExpectPathsAgree(const ObjectList& list, const Ray& ray) {
    const ListOnPath in_order(list, Path::kInOrder);
    const Vector4 sentinel{-7, -7, -7, -7};
    const auto query = [&](const ObjectList& l, float best, Vector4& n, Vector4& p, const SceneObject*& o) {
        n = sentinel, p = sentinel, o = nullptr;
        return l.FindNearest(best, n, p, o, ray.origin, ray.direction);
    };
    Vector4 n, p;
    const SceneObject* o;
    const float first = query(*in_order, kNoLimit, n, p, o);
    const bool hit = o != nullptr;

    const float bests[] = {kNoLimit, 10000, first, std::nextafter(first, 20000.0f), first * 0.5f, std::nextafter(first, 0.0f)};
    for (float best : bests) {
        Vector4 n1, p1, n2, p2;
        const SceneObject *o1, *o2;
        const float packed = query(list, best, n1, p1, o1);
        const float reference = query(*in_order, best, n2, p2, o2);
        const bool same = Bits(packed) == Bits(reference) && o1 == o2 && Bits(n1.x) == Bits(n2.x) &&
                          Bits(n1.y) == Bits(n2.y) && Bits(n1.z) == Bits(n2.z) && Bits(n1.w) == Bits(n2.w) &&
                          Bits(p1.x) == Bits(p2.x) && Bits(p1.y) == Bits(p2.y) && Bits(p1.z) == Bits(p2.z) &&
                          Bits(p1.w) == Bits(p2.w);
        EXPECT_TRUE(same) << "FindNearest from (" << ray.origin.x << ", " << ray.origin.y << ", " << ray.origin.z
                          << ") along (" << ray.direction.x << ", " << ray.direction.y << ", " << ray.direction.z
                          << "), best " << best << ": packed " << packed << ", in order " << reference;
        if (!same) return hit;
    }
    if (!hit) return false;
    // Distances that put the hit on, just inside and just outside either bound.
    const float dists[] = {first * 1.5f,        float(first / 0.99f),     std::nextafter(float(first / 0.99f), 0.0f),
                           float(first / 0.001), std::nextafter(float(first / 0.001), 0.0f),
                           std::nextafter(float(first / 0.001), kNoLimit), first};
    for (float dist : dists) {
        const bool packed = list.IsOccluded(dist, ray.origin, ray.direction);
        const bool reference = in_order->IsOccluded(dist, ray.origin, ray.direction);
        EXPECT_EQ(packed, reference) << "IsOccluded from (" << ray.origin.x << ", " << ray.origin.y << ", "
                                     << ray.origin.z << ") along (" << ray.direction.x << ", " << ray.direction.y
                                     << ", " << ray.direction.z << "), dist " << dist;
        if (packed != reference) return hit;
    }
    return true;
}

const Triangle& At(const ObjectList& list, int i) { return *static_cast<const Triangle*>(list.m_objects[i]); }

// Vertices, points along the edges and the centroid of every triangle, each
// also one unit in the last place either way.
std::vector<Vector4> Targets(const Triangle& t) {
    std::vector<Vector4> out;
    for (int e = 0; e < 3; ++e) {
        const Vector4& a = t.m_vertices[e];
        const Vector4& b = t.m_vertices[(e + 1) % 3];
        for (double u : {0.0, 1.0 / 3, 0.5, 2.0 / 3}) {
            const Vector4 p{float(a.x + (double(b.x) - a.x) * u), float(a.y + (double(b.y) - a.y) * u),
                            float(a.z + (double(b.z) - a.z) * u), 1};
            out.push_back(p);
            out.push_back(Nudged(p, 1e30f));
            out.push_back(Nudged(p, -1e30f));
        }
    }
    const Vector4* v = t.m_vertices;
    out.push_back({float((double(v[0].x) + v[1].x + v[2].x) / 3), float((double(v[0].y) + v[1].y + v[2].y) / 3),
                   float((double(v[0].z) + v[1].z + v[2].z) / 3), 1});
    return out;
}

class PackedAgainstInOrder : public testing::TestWithParam<ListCase> {
protected:
    void SetUp() override {
        const ListCase& c = GetParam();
        list.Build(c.records.data(), std::int32_t(c.records.size()));
        ASSERT_TRUE(TakesPackedPath(list)) << "the case must exercise the packed path";
    }
    ObjectList list;
};

// Origins 2^26 away, in eight skew directions: there the hit point's
// rounding alone moves it by more than the boxes' margin, off the plane too,
// so the boxes must not be trusted for such rays.
std::vector<Vector4> FarOrigins(const ObjectList& list) {
    const Vector4* v = At(list, 0).m_vertices;
    std::vector<Vector4> out;
    for (float sx : {-1.0f, 1.0f})
        for (float sy : {-1.0f, 1.0f})
            for (float sz : {-1.0f, 1.0f})
                out.push_back({v[0].x + sx * 0.36f * 0x1p26f, v[0].y + sy * 0.48f * 0x1p26f,
                               v[0].z + sz * 0.8f * 0x1p26f, 1});
    return out;
}

TEST_P(PackedAgainstInOrder, AtVerticesAndEdges) {
    std::vector<Vector4> origins = GetParam().origins;
    for (const Vector4& o : FarOrigins(list)) origins.push_back(o);
    int rays = 0, hits = 0;
    for (int i = 0; i < list.m_count; ++i) {
        for (const Vector4& target : Targets(At(list, i))) {
            for (const Vector4& origin : origins) {
                if (Dot3Wide(target - origin, target - origin) == 0) continue;
                hits += ExpectPathsAgree(list, {origin, Toward(origin, target)});
                ++rays;
                if (HasFailure()) return;
            }
        }
    }
    // Enough of them meet something for the comparison to mean anything.
    EXPECT_GT(hits, rays / 8) << hits << " of " << rays;
}

// Rays that come in at a slant of about 1e-5 against each triangle's front,
// where den lies near the parallel threshold, aimed at its edges and centre.
TEST_P(PackedAgainstInOrder, AtGrazingAngles) {
    int rays = 0, hits = 0;
    for (int i = 0; i < list.m_count; ++i) {
        const Triangle& t = At(list, i);
        const Vector4& n = t.m_normal;
        const Vector4 along = Toward(t.m_vertices[0], t.m_vertices[1]);
        const std::vector<Vector4> targets = Targets(t);
        for (std::size_t k = 0; k < targets.size(); k += 3) {
            for (double slant : {0.5e-5, 0.99999e-5, 1e-5, 1.00001e-5, 2e-5, 1e-3}) {
                for (double side : {1.0, -1.0}) {
                    const double c = std::sqrt(1 - slant * slant);
                    const Vector4 d{float(-side * along.x * c - n.x * slant), float(-side * along.y * c - n.y * slant),
                                    float(-side * along.z * c - n.z * slant), 0};
                    const Vector4& target = targets[k];
                    const Vector4 origin{float(target.x - 100.0 * d.x), float(target.y - 100.0 * d.y),
                                         float(target.z - 100.0 * d.z), 1};
                    hits += ExpectPathsAgree(list, {origin, d});
                    ++rays;
                    if (HasFailure()) return;
                }
            }
        }
    }
    EXPECT_GT(hits, 0) << rays << " rays";
}

// Rays skimming each face of the list's box at a fraction of the margin the
// packing grows its boxes by, inside and outside it, and rays from every
// origin through those points.
TEST_P(PackedAgainstInOrder, AroundTheBoxMargins) {
    double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30}, scale = 0;
    for (int i = 0; i < list.m_count; ++i) {
        for (const Vector4& v : At(list, i).m_vertices) {
            const double c[3] = {v.x, v.y, v.z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
                scale = std::max(scale, std::fabs(c[k]));
            }
        }
    }
    const double margin = 0x1p-10 * (scale + PreparedRay::kMaxOrigin);
    int rays = 0;
    for (int k = 0; k < 3; ++k) {
        for (double f : {0.0, 0.5, 0.999, 1.001, 2.0}) {
            for (double side : {-1.0, 1.0}) {
                double q[3];
                for (int j = 0; j < 3; ++j) q[j] = (lo[j] + hi[j]) / 2;
                q[k] = side < 0 ? lo[k] - f * margin : hi[k] + f * margin;
                const Vector4 point{float(q[0]), float(q[1]), float(q[2]), 1};
                for (int j = 0; j < 3; ++j) {
                    if (j == k) continue;
                    Vector4 skim{0, 0, 0, 0};
                    (j == 0 ? skim.x : j == 1 ? skim.y : skim.z) = 1;
                    const double back = 2 * (hi[j] - lo[j]) + 10;
                    const Vector4 start{float(q[0] - back * skim.x), float(q[1] - back * skim.y),
                                        float(q[2] - back * skim.z), 1};
                    ExpectPathsAgree(list, {start, skim});
                    ++rays;
                }
                for (const Vector4& origin : GetParam().origins) {
                    if (Dot3Wide(point - origin, point - origin) == 0) continue;
                    ExpectPathsAgree(list, {origin, Toward(origin, point)});
                    ++rays;
                }
                if (HasFailure()) return;
            }
        }
    }
    EXPECT_GT(rays, 0);
}

INSTANTIATE_TEST_SUITE_P(Lists, PackedAgainstInOrder, testing::ValuesIn(Lists()),
                         [](const testing::TestParamInfo<ListCase>& info) {
                             std::string s = info.param.name;
                             for (char& ch : s)
                                 if (ch == ' ') ch = '_';
                             return s;
                         });

}  // namespace
}  // namespace lumbox
