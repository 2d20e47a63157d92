#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "../support/float_bits.h"
#include "../support/list_paths.h"
#include "../support/records.h"
#include "scene/object_list.h"

namespace lumbox {
namespace {

using namespace testing_records;
using namespace testing_lists;

const Vector4 kOrigin{0, 0, 0, 1};
const Vector4 kAlongZ{0, 0, 1, 0};
const Vector4 kSentinel{7, 7, 7, 7};

// Queries with outputs preset to sentinels, so that "not written" shows.
struct Query {
    Vector4 normal = kSentinel, point = kSentinel;
    const SceneObject* object = nullptr;
    float result = 0;

    Query(const ObjectList& list, float best, const Vector4& origin = kOrigin,
          const Vector4& direction = kAlongZ) {
        result = list.FindNearest(best, normal, point, object, origin, direction);
    }
    bool untouched() const {
        return object == nullptr && normal.x == 7 && normal.w == 7 && point.y == 7 && point.w == 7;
    }
};

std::vector<ObjectRecord> Walls(std::initializer_list<float> depths) {
    std::vector<ObjectRecord> records;
    for (float z : depths) {
        ObjectRecord w[2];
        WallRecords(w, z);
        records.push_back(w[0]);
        records.push_back(w[1]);
    }
    return records;
}

TEST(ObjectList, EmptyListsFindNothing) {
    ObjectList constructed;
    ObjectList built_empty;
    built_empty.Build(nullptr, 0);
    ObjectList destroyed;
    const auto walls = Walls({5});
    destroyed.Build(walls.data(), 2);
    destroyed.Destroy();
    destroyed.Destroy();  // twice is harmless

    for (const ObjectList* list : {&constructed, &built_empty, &destroyed}) {
        EXPECT_EQ(list->m_count, 0);
        EXPECT_EQ(list->m_objects, nullptr);
        const Query q(*list, 123.0f);
        EXPECT_EQ(q.result, 123.0f);
        EXPECT_TRUE(q.untouched());
        EXPECT_FALSE(list->IsOccluded(100, kOrigin, kAlongZ));
    }
}

TEST(ObjectList, BuildKeepsTableOrderAndMaterials) {
    Material red = kPlain;
    red.ambient = {1, 0, 0, 0};
    const ObjectRecord records[] = {SphereRecord({0, 0, 50}, 10),
                                    TriangleRecord({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, red)};
    ObjectList list;
    list.Build(records, 2);
    ASSERT_EQ(list.m_count, 2);
    EXPECT_EQ(list.m_objects[0]->m_type, kSphere);
    EXPECT_EQ(list.m_objects[1]->m_type, kTriangle);
    EXPECT_EQ(list.m_objects[0]->m_material.ambient.x, kPlain.ambient.x);
    EXPECT_EQ(list.m_objects[1]->m_material.ambient.x, 1.0f);
    EXPECT_EQ(static_cast<const Sphere*>(list.m_objects[0])->m_radius2, 100.0f);
}

ObjectRecord Ball(float z, float radius) { return SphereRecord({0, 0, z}, radius); }

template <class... Parts>
std::vector<ObjectRecord> Join(const Parts&... parts) {
    std::vector<ObjectRecord> all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
}

std::string Named(std::string s) {
    for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
}

// Whether Build packs the list: only small lists of triangles.
bool Packable(const std::vector<ObjectRecord>& records) {
    if (records.size() > std::size_t(PackedList::kCapacity)) return false;
    for (const ObjectRecord& r : records)
        if (r.type != kTriangle) return false;
    return true;
}

struct NearestCase {
    const char* name;
    std::vector<ObjectRecord> records;
    float best;
    float result;  // compared bit for bit
    int object;    // the object whose hit is taken, -1 when the outputs stay untouched
    Vector4 origin = kOrigin;
    Vector4 direction = kAlongZ;
};

void PrintTo(const NearestCase& c, std::ostream* os) { *os << c.name; }

class NearestRules : public testing::TestWithParam<std::tuple<NearestCase, Path>> {};

// The result, and outputs that are the taken object's own Intersect's.
TEST_P(NearestRules, ResultAndOutputs) {
    const auto& [c, path] = GetParam();
    ObjectList built;
    built.Build(c.records.data(), std::int32_t(c.records.size()));
    if (path == Path::kAsBuilt) {
        EXPECT_EQ(TakesPackedPath(built), Packable(c.records));
    }
    const ListOnPath list(built, path);

    const Query q(*list, c.best, c.origin, c.direction);
    EXPECT_EQ(Bits(q.result), Bits(c.result)) << q.result;
    if (c.object < 0) {
        EXPECT_TRUE(q.untouched());
        return;
    }
    ASSERT_EQ(q.object, built.m_objects[c.object]);
    Vector4 n, p;
    Intersect(*q.object, n, p, c.origin, c.direction);
    const float want[] = {n.x, n.y, n.z, n.w, p.x, p.y, p.z, p.w};
    const float got[] = {q.normal.x, q.normal.y, q.normal.z, q.normal.w, q.point.x, q.point.y, q.point.z, q.point.w};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Bits(got[i]), Bits(want[i])) << i;
}

// A ray from the origin along +z meets each wall on the diagonal that its two
// triangles share, so both are hit at the same distance; a ball centred on
// the axis at z + r is met at z, and one centred on the origin at its radius.
const auto kWalls = Walls({30, 10, 20});
const auto kTie = Join(Walls({40}), std::vector<ObjectRecord>{Ball(0, 40)});
const auto kBallFirst = Join(std::vector<ObjectRecord>{Ball(0, 40)}, Walls({40}));
// Seventeen triangles, one more than are packed, the nearest of them last.
const auto kSeventeen = Join(Walls({90, 80, 70, 60, 50, 40, 30, 20}), std::vector<ObjectRecord>{Walls({10})[0]});
const auto kMixed = Join(Walls({50}), std::vector<ObjectRecord>{Ball(130, 100)});

INSTANTIATE_TEST_SUITE_P(
    Cases, NearestRules,
    testing::Combine(
        testing::Values(
            NearestCase{"nearest of three walls", kWalls, 10000, 10, 2},
            // Strictly below best: a hit at exactly best is not taken.
            NearestCase{"hit at best", kWalls, 10, 10, -1},
            NearestCase{"hit just below best", kWalls, std::nextafter(10.0f, 100.0f), 10, 2},
            NearestCase{"all beyond best", kWalls, 5, 5, -1},
            // At equal distances the earlier object keeps the hit, whatever its kind.
            NearestCase{"tie wall before ball", kTie, 10000, 40, 0},
            NearestCase{"tie ball before wall", kBallFirst, 10000, 40, 0},
            NearestCase{"hit at 0", Walls({0}), 50, 0, 0},
            NearestCase{"ball near root 0", {Ball(100, 100)}, 50, 0, 0},
            NearestCase{"ball far root 0", {Ball(100, 100)}, 50, 0, 0, kOrigin, {0, 0, -1, 0}},
            // The miss value is below best but never at least 0.
            NearestCase{"wall from behind", Walls({0}), 50, 50, -1, kOrigin, {0, 0, -1, 0}},
            NearestCase{"plane reached beside the triangles", Walls({10}), 50, 50, -1, {5000, 0, 0, 1}},
            NearestCase{"ball passed by", {Ball(130, 100)}, 50, 50, -1, {200, 0, 0, 1}},
            NearestCase{"best below 0", Join(Walls({10}), std::vector<ObjectRecord>{Ball(0, 40)}), -1, -1, -1},
            NearestCase{"more triangles than are packed", kSeventeen, 10000, 10, 16},
            NearestCase{"ball behind a wall", kMixed, 10000, 30, 2},
            NearestCase{"single ball", {Ball(130, 100)}, 10000, 30, 0}),
        testing::Values(Path::kAsBuilt, Path::kInOrder)),
    [](const testing::TestParamInfo<std::tuple<NearestCase, Path>>& info) {
        return Named(std::get<0>(info.param).name) + "_" + PathName(std::get<1>(info.param));
    });

// How an occluder at a chosen distance is made: two walls meeting the ray
// there, asked through either path, or a ball around the ray's origin.
enum class Occluder { kWallAsBuilt, kWallInOrder, kBall };

struct OcclusionCase {
    float dist;
    float object_at;
    bool occluded;
};

class Occlusion : public testing::TestWithParam<std::tuple<OcclusionCase, Occluder>> {};

TEST_P(Occlusion, StretchFromAThousandthToJustOver99Percent) {
    const auto& [c, kind] = GetParam();
    const auto records = kind == Occluder::kBall ? std::vector<ObjectRecord>{Ball(0, c.object_at)}
                                                 : Walls({c.object_at});
    ObjectList built;
    built.Build(records.data(), std::int32_t(records.size()));
    const ListOnPath list(built, kind == Occluder::kWallAsBuilt ? Path::kAsBuilt : Path::kInOrder);
    const Query at(*list, 10000);
    ASSERT_EQ(at.result, c.object_at) << "the occluder must lie where the case says";
    EXPECT_EQ(list->IsOccluded(c.dist, kOrigin, kAlongZ), c.occluded)
        << "dist " << c.dist << ", object at " << c.object_at;
}

// The bounds are dist * 0.001 and dist * 0.99f formed in double: 99 lies below
// 100 * 0.9900000095367432, although 100 * 0.99f rounds to 99 in float.
// 1000 * 0.001 is exactly 1 in double and 1024 * 0.99f a float, so an object
// there lies on the bound itself; 10 * 0.001 lies just above 0.01f, which a
// bound rounded to float would let in.
INSTANTIATE_TEST_SUITE_P(
    Cases, Occlusion,
    testing::Combine(testing::Values(OcclusionCase{100, 0.05f, false}, OcclusionCase{100, 0.1f, true},
                                     OcclusionCase{100, 50, true}, OcclusionCase{100, 99, true},
                                     OcclusionCase{100, 99.5f, false}, OcclusionCase{100, 100, false},
                                     OcclusionCase{0, 0, false}, OcclusionCase{1000, 990, true},
                                     OcclusionCase{1000, 990.001f, false}, OcclusionCase{1000, 1, true},
                                     OcclusionCase{1000, std::nextafter(1.0f, 0.0f), false},
                                     OcclusionCase{1024, 0x1.fae148p+9f, false},
                                     OcclusionCase{1024, std::nextafter(0x1.fae148p+9f, 0.0f), true},
                                     OcclusionCase{10, 0.01f, false},
                                     OcclusionCase{10, std::nextafter(0.01f, 1.0f), true}),
                     testing::Values(Occluder::kWallAsBuilt, Occluder::kWallInOrder, Occluder::kBall)));

TEST(ObjectList, OcclusionIgnoresMissesAndObjectsBehind) {
    const auto walls = Walls({-5});
    ObjectList built;
    built.Build(walls.data(), 2);
    for (Path path : {Path::kAsBuilt, Path::kInOrder}) {
        const ListOnPath list(built, path);
        EXPECT_FALSE(list->IsOccluded(100, kOrigin, kAlongZ)) << path;
        EXPECT_FALSE(list->IsOccluded(100, kOrigin, {0, 0, -1, 0})) << path;  // hit from the back: no
    }
}

// The packed data is used only while the list's array and count are the
// ones Build packed; set by hand, the queries go object by object.
TEST(ObjectList, AnArrayOrCountSetByHandIsAnsweredObjectByObject) {
    const auto records = Walls({20, 10});
    ObjectList list;
    list.Build(records.data(), 4);
    ASSERT_TRUE(TakesPackedPath(list));
    EXPECT_EQ(Query(list, 10000).result, 10.0f);

    list.m_count = 2;  // only the wall at 20 is left
    EXPECT_FALSE(TakesPackedPath(list));
    const Query shortened(list, 10000);
    EXPECT_EQ(shortened.result, 20.0f);
    EXPECT_EQ(shortened.object, list.m_objects[0]);
    EXPECT_FALSE(list.IsOccluded(15, kOrigin, kAlongZ));
    list.m_count = 4;

    // Another array of as many objects, a ball at 5 in front.
    Sphere ball;
    ball.InitFromRecord(Ball(105, 100));
    SceneObject** const built = list.m_objects;
    SceneObject* by_hand[] = {&ball, built[1], built[2], built[3]};
    list.m_objects = by_hand;
    EXPECT_FALSE(TakesPackedPath(list));
    const Query swapped(list, 10000);
    EXPECT_EQ(swapped.result, 5.0f);
    EXPECT_EQ(swapped.object, &ball);
    EXPECT_TRUE(list.IsOccluded(7, kOrigin, kAlongZ));
    list.m_objects = built;
    EXPECT_EQ(Query(list, 10000).result, 10.0f);

    const ListOnPath view(list, Path::kInOrder);
    EXPECT_FALSE(TakesPackedPath(*view));
}

TEST(ObjectList, InvalidRecordTypeThrowsNamingTheIndexAndChangesNothing) {
    auto records = Walls({5, 6});
    records[3].type = 2;
    ObjectList list;
    try {
        list.Build(records.data(), 4);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("record 3"), std::string::npos) << e.what();
    }
    EXPECT_EQ(list.m_count, 0);
    EXPECT_EQ(list.m_objects, nullptr);

    // A full list hit by a bad rebuild keeps what it held, packing included.
    ObjectList full;
    const auto good = Walls({5});
    full.Build(good.data(), 2);
    SceneObject** const before = full.m_objects;
    records[3].type = -1;
    EXPECT_THROW(full.Build(records.data(), 4), std::invalid_argument);
    EXPECT_EQ(full.m_count, 2);
    EXPECT_EQ(full.m_objects, before);
    EXPECT_TRUE(TakesPackedPath(full));
    EXPECT_TRUE(full.IsOccluded(100, kOrigin, kAlongZ));
}

}  // namespace
}  // namespace lumbox
