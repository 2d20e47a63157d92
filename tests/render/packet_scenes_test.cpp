#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/float_bits.h"
#include "../support/records.h"
#include "render/packet_trace.h"
#include "render/shade_ray.h"
#include "render/trace_sample.h"
#include "scene/builtin_scene.h"
#include "scene/camera.h"
#include "scene/object_list.h"
#include "scene/scene.h"

// The packet path against the one-ray path on scenes made of records, not
// the room: random ones, and ones made to sit on the edges of the rules
// (equal distances, the far limit, the two ends of a shadow ray's stretch).

namespace lumbox {
namespace {

using testing_records::SphereRecord;
using testing_records::TriangleRecord;

using Records = std::array<std::vector<ObjectRecord>, kRoomListCount>;

// The room's light, background and depths over five lists built from
// records, in query order.
Scene RecordScene(const Records& records) {
    std::vector<std::unique_ptr<ObjectList>> lists;
    for (const std::vector<ObjectRecord>& table : records) {
        lists.push_back(std::make_unique<ObjectList>());
        lists.back()->Build(table.data(), std::int32_t(table.size()));
    }
    return RoomScene(SceneLists(std::move(lists)));
}

Material Colour(float r, float g, float b, float specular = 0.0f, float power = 16.0f) {
    return {{r / 4, g / 4, b / 4, 0}, {r, g, b, 0}, {specular, specular, specular, 0}, power};
}

// A square of side 2 * half centred on c, across two axes (a then b, each 0,
// 1 or 2 for x, y, z), split in two triangles facing along b x a: with
// a = x and b = y it faces -z, as testing_records::WallRecords does.
void Square(std::vector<ObjectRecord>& out, Vector3 c, float half, int a, int b, const Material& m) {
    const auto at = [&](float u, float v) {
        float p[3] = {c.x, c.y, c.z};
        p[a] += u, p[b] += v;
        return Vector3(p[0], p[1], p[2]);
    };
    out.push_back(TriangleRecord(at(-half, -half), at(half, -half), at(-half, half), m));
    out.push_back(TriangleRecord(at(half, -half), at(half, half), at(-half, half), m));
}

// A camera of aspect 1 and 45 degrees of field of view at eye looking at at.
View ViewFrom(Vector3 eye, Vector3 at) {
    Camera c;
    c.m_invViewProj = {};
    c.SetEye(eye);
    c.SetLookAt(at);
    c.SetUp({0, 1, 0});
    c.SetFov(float(std::acos(-1.0) / 4));
    c.SetAspect(1.0f);
    c.SetNear(0.01f);
    c.SetFar(100);
    c.Update();
    return ViewOf(c);
}

// A fixed sequence of numbers in [0, 1), the same on every build.
class Numbers {
public:
    explicit Numbers(std::uint64_t seed) : m_state(seed) {}
    double Next() {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15u);  // SplitMix64
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return double((z ^ (z >> 31)) >> 11) * 0x1p-53;
    }
    float In(double lo, double hi) { return float(lo + (hi - lo) * Next()); }
    Vector3 Point(double lo, double hi) { return {In(lo, hi), In(lo, hi), In(lo, hi)}; }

private:
    std::uint64_t m_state;
};

Material RandomMaterial(Numbers& n) {
    const bool plain = n.Next() < 0.5;
    const float powers[] = {0.0f, 1.0f, 7.5f, 64.0f};
    return Colour(n.In(0, 0.2), n.In(0, 0.2), n.In(0, 0.2), plain ? 0.0f : n.In(0, 0.5), powers[int(n.Next() * 4)]);
}

// 64 objects in the room's space: spheres alone, then a list of both kinds
// (which is not packed), then three of triangles alone, the last ones small
// and close to the others.
Records RandomScene(std::uint64_t seed) {
    Numbers n(seed);
    Records r;
    for (int i = 0; i < 10; ++i) r[0].push_back(SphereRecord(n.Point(0, 560), n.In(5, 90), RandomMaterial(n)));
    for (int i = 0; i < 12; ++i) {
        if (i % 3 == 0) {
            r[1].push_back(SphereRecord(n.Point(0, 560), n.In(1, 40), RandomMaterial(n)));
        } else {
            const Vector3 a = n.Point(0, 560);
            r[1].push_back(TriangleRecord(a, a + n.Point(-200, 200), a + n.Point(-200, 200), RandomMaterial(n)));
        }
    }
    for (int l = 2; l < 5; ++l) {
        for (int i = 0; i < 14; ++i) {
            const double size = l == 4 ? 20 : 300;
            const Vector3 a = n.Point(0, 560);
            r[l].push_back(TriangleRecord(a, a + n.Point(-size, size), a + n.Point(-size, size), RandomMaterial(n)));
        }
    }
    return r;
}

// Spheres hit at equal distances: the same sphere twice in one list and in
// two lists, each time with another colour (the earlier must win), and two
// spheres that touch.
Records EqualSpheres() {
    Records r;
    r[0] = {SphereRecord({200, 200, 300}, 60, Colour(0.1f, 0, 0)),
            SphereRecord({200, 200, 300}, 60, Colour(0, 0.1f, 0)),
            SphereRecord({300, 400, 250}, 40, Colour(0.1f, 0.1f, 0, 0.3f)),
            SphereRecord({380, 400, 250}, 40, Colour(0, 0.1f, 0.1f, 0.3f))};
    r[1] = {SphereRecord({380, 200, 300}, 70, Colour(0, 0, 0.1f)),
            SphereRecord({200, 200, 300}, 60, Colour(0.1f, 0, 0.1f))};
    r[2] = {SphereRecord({380, 200, 300}, 70, Colour(0.05f, 0.05f, 0.05f))};
    Square(r[3], {278, 0, 279.5f}, 600, 0, 2, Colour(0.05f, 0.05f, 0.05f));  // floor, facing up
    return r;
}

// Triangles hit at equal distances: a fan around the point the picture's
// middle row and column look at, whose shared edges lie on that row and
// column; the same triangle twice in one list and in two lists, each with
// another colour; overlapping triangles in one plane.
Records EqualTriangles() {
    Records r;
    const Vector3 c(278, 273, 300);
    const float reach = 150;
    for (int i = 0; i < 8; ++i) {
        const double a0 = i * std::acos(-1.0) / 4, a1 = (i + 1) * std::acos(-1.0) / 4;
        const Vector3 p0(float(c.x + reach * std::cos(a0)), float(c.y + reach * std::sin(a0)), c.z);
        const Vector3 p1(float(c.x + reach * std::cos(a1)), float(c.y + reach * std::sin(a1)), c.z);
        r[i % 2 == 0 ? 2 : 3].push_back(TriangleRecord(c, p0, p1, Colour(0.02f * float(i), 0.1f, 0.05f)));
    }
    const ObjectRecord twice = TriangleRecord({80, 80, 200}, {250, 80, 200}, {80, 250, 200}, Colour(0.1f, 0, 0));
    r[2].push_back(twice);
    r[4].push_back(twice);
    r[4].back().material = Colour(0, 0, 0.1f);
    r[4].push_back(twice);
    r[4].back().material = Colour(0.1f, 0.1f, 0);
    r[4].push_back(TriangleRecord({350, 60, 250}, {520, 60, 250}, {350, 230, 250}, Colour(0, 0.1f, 0)));
    r[4].push_back(TriangleRecord({380, 90, 250}, {540, 90, 250}, {380, 250, 250}, Colour(0.1f, 0, 0.1f)));
    Square(r[1], {278, 0, 279.5f}, 600, 0, 2, Colour(0.05f, 0.05f, 0.05f));  // floor, facing up
    return r;
}

// Seen from the origin along +z: a wall at 9500, whose hits pass the far
// limit of 10000 off the picture's middle; spheres whose near sides straddle
// it; objects wholly beyond it.
Records BeyondTheFarLimit() {
    Records r;
    Square(r[2], {0, 0, 9500}, 8000, 0, 1, Colour(0.1f, 0.1f, 0.1f));
    r[0] = {SphereRecord({1500, 1500, 9950}, 120, Colour(0.1f, 0, 0, 0.2f)),
            SphereRecord({-1500, -1000, 10050}, 120, Colour(0, 0.1f, 0)),
            SphereRecord({0, 0, 30000}, 15000, Colour(0, 0, 0.1f))};
    Square(r[3], {-3000, 2000, 12000}, 1500, 0, 1, Colour(0.1f, 0.1f, 0));
    r[4] = {TriangleRecord({-400, -400, 10000}, {400, -400, 10000}, {-400, 400, 10000}, Colour(0.1f, 0, 0.1f))};
    return r;
}

// The room's floor under planes that face down, at a height where every
// shadow ray from the floor meets them at its stretch's end within rounding:
// the distance to a level plane and the distance to the light scale alike
// with the ray's slope, so 0.001 or 0.99 of the light's height above the
// floor is 0.001 or 0.99 of every floor point's distance to the light.
Records ShadowEnd(double fraction) {
    Records r;
    Square(r[2], {278, 0, 279.5f}, 600, 0, 2, Colour(0.05f, 0.08f, 0.05f));  // facing up
    Square(r[3], {278, float(kRoomLight.position.y * fraction), 279.5f}, 600, 2, 0, Colour(0.1f, 0, 0));  // down
    // A sphere round the light: the shadow ray of a point at distance d meets
    // it at d - 5.5, inside the stretch only where d exceeds 550.
    r[0] = {SphereRecord({kRoomLight.position.x, kRoomLight.position.y, kRoomLight.position.z}, 5.5f, Colour(0.1f, 0.1f, 0))};
    return r;
}

// The picture points of the 8 x 8 block of a width x height grid at (bx, by),
// as tiles take them: 16 packets of four, each row two packets, a short
// packet repeating its last point.
void GridBlock(int bx, int by, int width, int height, Floats4* a, Floats4* b) {
    for (int y = 0; y < 8; ++y) {
        for (int q = 0; q < 2; ++q) {
            for (int k = 0; k < 4; ++k) {
                const int column = std::min(bx + 4 * q + k, width - 1), row = std::min(by + y, height - 1);
                a[2 * y + q][k] = float((column + 0.5) / width);
                b[2 * y + q][k] = float((row + 0.5) / height);
            }
        }
    }
}

// 64 points anywhere in the picture, or all within a small window.
void ScatteredBlock(Numbers& n, bool window, Floats4* a, Floats4* b) {
    const double x0 = window ? n.Next() * 0.9 : 0.0, y0 = window ? n.Next() * 0.9 : 0.0;
    const double span = window ? 0.05 : 1.0;
    for (int p = 0; p < packet::kBlockPackets; ++p) {
        for (int k = 0; k < 4; ++k) {
            a[p][k] = float(x0 + span * n.Next());
            b[p][k] = float(y0 + span * n.Next());
        }
    }
}

// Traces a block of picture points both ways; says where the colours first
// differ, or nothing.
std::string CompareBlock(const packet::PacketScene& packets, const Scene& scene, const View& view,
                         const Floats4* a, const Floats4* b) {
    const packet::Lighting lighting = packet::LightingOf(scene, view.eye);
    Floats4 colour[3][packet::kBlockPackets];
    packet::TraceBlock(packets, view.invViewProj, lighting, packet::kBlockPackets, a, b, colour[0], colour[1],
                       colour[2]);
    for (int p = 0; p < packet::kBlockPackets; ++p) {
        for (int k = 0; k < 4; ++k) {
            const Vector3 c = TraceSample(view, scene, a[p][k], b[p][k]);
            const float one[3] = {c.x, c.y, c.z};
            for (int ch = 0; ch < 3; ++ch) {
                if (Bits(one[ch]) == Bits(colour[ch][p][k])) continue;
                std::ostringstream s;
                s << "at (" << a[p][k] << ", " << b[p][k] << ") channel " << ch << ": packets "
                  << colour[ch][p][k] << ", one ray " << one[ch];
                return s.str();
            }
        }
    }
    return {};
}

struct SceneCase {
    const char* name;
    std::function<Records()> records;
    Vector3 eye, at;
};

const Vector3 kRoomEye(278, 273, -800), kRoomCentre(278, 273, 0);

// Every ray of a 63 x 63 grid in blocks of 8 x 8 (the middle row and column
// look straight ahead), then blocks of scattered points, loose and tight.
TEST(PacketScenes, EverySampleIsTheOneRayPathsBitForBit) {
    const SceneCase cases[] = {
        {"random 1", [] { return RandomScene(1); }, kRoomEye, kRoomCentre},
        {"random 2", [] { return RandomScene(2); }, kRoomEye, kRoomCentre},
        {"random 3, from inside", [] { return RandomScene(3); }, {100, 300, 200}, {400, 100, 400}},
        {"random 4, from inside", [] { return RandomScene(4); }, {300, 500, 500}, {250, 0, 100}},
        {"spheres at equal distances", EqualSpheres, kRoomEye, kRoomCentre},
        {"triangles at equal distances", EqualTriangles, kRoomEye, {278, 273, 300}},
        {"beyond the far limit", BeyondTheFarLimit, {0, 0, 0}, {0, 0, 1}},
        {"occluder at a shadow ray's near end", [] { return ShadowEnd(0.001); }, kRoomEye, kRoomCentre},
        {"occluder at a shadow ray's far end", [] { return ShadowEnd(double(0.99f)); }, kRoomEye, kRoomCentre},
    };
    constexpr int kGrid = 63;
    const auto packets = std::make_unique<packet::PacketScene>();
    for (const SceneCase& c : cases) {
        const Scene scene = RecordScene(c.records());
        const View view = ViewFrom(c.eye, c.at);
        ASSERT_TRUE(packets->Build(scene)) << c.name;
        Floats4 a[packet::kBlockPackets], b[packet::kBlockPackets];
        for (int by = 0; by < kGrid; by += 8) {
            for (int bx = 0; bx < kGrid; bx += 8) {
                GridBlock(bx, by, kGrid, kGrid, a, b);
                const std::string fault = CompareBlock(*packets, scene, view, a, b);
                ASSERT_TRUE(fault.empty()) << c.name << ", grid block " << bx << "," << by << ": " << fault;
            }
        }
        Numbers n(7);
        for (int block = 0; block < 64; ++block) {
            ScatteredBlock(n, block % 2 == 1, a, b);
            const std::string fault = CompareBlock(*packets, scene, view, a, b);
            ASSERT_TRUE(fault.empty()) << c.name << ", scattered block " << block << ": " << fault;
        }
    }
}

// The least float at or above v.
float UpToFloat(double v) {
    const float f = float(v);
    return double(f) < v ? std::nextafter(f, INFINITY) : f;
}

// The packet path's shadow query as TraceBlock puts it, for a packet of four
// copies of one ray from origin towards the light; true when every lane is
// occluded, false when none is.
bool PacketsOcclude(const packet::PacketScene& s, const Vector4& origin, const LightRay& light) {
    packet::Rays r{};
    r.ox = Splat(origin.x), r.oy = Splat(origin.y), r.oz = Splat(origin.z);
    r.dx = Splat(light.direction.x), r.dy = Splat(light.direction.y), r.dz = Splat(light.direction.z);
    const double lower = double(light.distance) * 0.001, upper = double(light.distance) * double(0.99f);
    const packet::Sweep w = packet::SweepOf(&r, 1, lower, upper);
    std::uint64_t candidates = packet::Candidates(s, w);
    if (w.tame) candidates &= ~s.m_lightSide;
    const Ints4 hit = packet::Occluded(s, candidates, r, Splat(lower), Splat(upper), ~Ints4{});
    EXPECT_TRUE(AllLanes(hit) || !AnyLane(hit)) << "lanes of one ray disagree";
    return hit[0] != 0;
}

// A shadow ray straight up from (278, y, 279.5) to the light, d away, asks
// for hits at t with d * 0.001 <= t < d * 0.99f, in double. A level plane
// facing down at height h meets it at exactly h - y where that difference is
// a float (a subtraction and a division by -1), so planes at the floats
// around each end show by hand which are taken: the near end and above, up
// to the float below the far end. From y = 0 neither end is a float; from
// 548.8 - 1000 the near end is exactly 1 and from 548.8 - 512 the far end is
// exactly 512 * 0.99f, which shows whether each end itself is kept. A sphere
// on the ray is checked against its own Intersect, at centres a few floats
// apart on either side of each end. Both paths must give those answers.
TEST(PacketScenes, ShadowRaysTakeTheNearEndOfTheirStretchAndNotTheFarEnd) {
    const float top = kRoomLight.position.y;  // 548.8f
    struct End {
        Vector4 origin;
        LightRay light;
        double lower, upper;
    };
    const auto endsFrom = [&](float y) {
        End e{{278, y, 279.5f, 1}, {}, 0, 0};
        e.light = TowardLight(kRoomLight, e.origin);
        e.lower = double(e.light.distance) * 0.001;
        e.upper = double(e.light.distance) * double(0.99f);
        return e;
    };
    const End floor = endsFrom(0), metre = endsFrom(top - 1000), half = endsFrom(top - 512);
    for (const End* e : {&floor, &metre, &half})
        ASSERT_TRUE(e->light.direction.x == 0 && e->light.direction.y == 1 && e->light.direction.z == 0);
    ASSERT_EQ(floor.light.distance, top);
    ASSERT_EQ(metre.lower, 1.0);
    ASSERT_EQ(double(float(half.upper)), half.upper);
    const float near = UpToFloat(floor.lower), far = UpToFloat(floor.upper);
    const auto packets = std::make_unique<packet::PacketScene>();

    struct PlaneCase {
        const char* what;
        const End& end;
        float height;
        bool shadow;
    };
    const float metreNear = metre.origin.y + 1.0f, halfFar = half.origin.y + float(half.upper);
    const PlaneCase planes[] = {
        {"the float below the near end", floor, std::nextafter(near, 0.0f), false},
        {"the least float at or above the near end", floor, near, true},
        {"the float after that", floor, std::nextafter(near, 1.0f), true},
        {"the float below the far end", floor, std::nextafter(far, 0.0f), true},
        {"the least float at or above the far end", floor, far, false},
        {"the float after that", floor, std::nextafter(far, top), false},
        {"the float below a near end of 1", metre, std::nextafter(metreNear, -top), false},
        {"a near end of exactly 1", metre, metreNear, true},
        {"the float below a far end of 506.88", half, std::nextafter(halfFar, 0.0f), true},
        {"a far end of exactly 506.88", half, halfFar, false},
    };
    for (const PlaneCase& c : planes) {
        Records r;
        Square(r[2], {278, c.height, 279.5f}, 600, 2, 0, Colour(0.1f, 0, 0));  // facing down
        const Scene scene = RecordScene(r);
        const Vector4& origin = c.end.origin;
        float met = kMiss;
        for (int i = 0; i < 2; ++i) {
            Vector4 n, p;
            met = std::fmax(met, Intersect(*scene.lists[2].m_objects[i], n, p, origin, c.end.light.direction));
        }
        ASSERT_EQ(met, c.height - origin.y) << c.what;
        ASSERT_TRUE(packets->Build(scene));
        EXPECT_EQ(InShadow(scene, origin, c.end.light), c.shadow) << "one ray, plane at " << c.what;
        EXPECT_EQ(PacketsOcclude(*packets, origin, c.end.light), c.shadow) << "packets, plane at " << c.what;
    }

    struct SphereCase {
        const char* what;
        const End& end;
        bool nearEnd;
        float radius;
    };
    for (const SphereCase& c : {SphereCase{"near end", floor, true, 0.25f}, SphereCase{"far end", floor, false, 2.0f},
                                SphereCase{"near end of 1", metre, true, 0.25f},
                                SphereCase{"far end of 506.88", half, false, 2.0f}}) {
        const Vector4& origin = c.end.origin;
        const double bound = c.nearEnd ? c.end.lower : c.end.upper;
        bool seen[2] = {};
        float centre = float(origin.y + bound + c.radius);
        for (int i = 0; i < 8; ++i) centre = std::nextafter(centre, -top);
        for (int i = 0; i < 16; ++i, centre = std::nextafter(centre, top)) {
            Records r;
            r[0].push_back(SphereRecord({origin.x, centre, origin.z}, c.radius));
            const Scene scene = RecordScene(r);
            Vector4 n, p;
            const float t = Intersect(*scene.lists[0].m_objects[0], n, p, origin, c.end.light.direction);
            const bool shadow = t >= c.end.lower && t < c.end.upper;
            seen[shadow] = true;
            ASSERT_TRUE(packets->Build(scene));
            EXPECT_EQ(InShadow(scene, origin, c.end.light), shadow)
                << "one ray, sphere at the " << c.what << ", met at " << t;
            EXPECT_EQ(PacketsOcclude(*packets, origin, c.end.light), shadow)
                << "packets, sphere at the " << c.what << ", met at " << t;
        }
        EXPECT_TRUE(seen[0] && seen[1]) << "the spheres at the " << c.what << " do not straddle it";
    }
}

}  // namespace
}  // namespace lumbox
