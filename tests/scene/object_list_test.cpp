#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/records.h"
#include "scene/object_list.h"

namespace lumbox {
namespace {

using namespace testing_records;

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

TEST(ObjectList, NearestHitAndItsOutputs) {
    const auto walls = Walls({30, 10, 20});
    ObjectList list;
    list.Build(walls.data(), 6);
    const Query q(list, 10000);
    EXPECT_EQ(q.result, 10.0f);
    EXPECT_EQ(q.object, list.m_objects[2]);
    EXPECT_EQ(q.point.z, 10.0f);
    EXPECT_EQ(q.normal.z, -1.0f);

    // Only hits strictly below best count: a wall at exactly best is not taken.
    const Query at_best(list, 10.0f);
    EXPECT_EQ(at_best.result, 10.0f);
    EXPECT_TRUE(at_best.untouched());
    const Query below_all(list, 5.0f);
    EXPECT_EQ(below_all.result, 5.0f);
    EXPECT_TRUE(below_all.untouched());
}

TEST(ObjectList, EqualDistancesKeepTheEarlierObject) {
    Material other = kPlain;
    other.power = 99;
    ObjectRecord first[2], second[2];
    WallRecords(first, 40);
    WallRecords(second, 40, other);
    const ObjectRecord records[] = {first[0], first[1], second[0], second[1]};
    ObjectList list;
    list.Build(records, 4);
    const Query q(list, 10000);
    EXPECT_EQ(q.result, 40.0f);
    EXPECT_EQ(q.object, list.m_objects[0]);
    EXPECT_EQ(q.object->m_material.power, kPlain.power);
}

TEST(ObjectList, HitAtZeroIsTakenAndAMissNeverIs) {
    const auto walls = Walls({0});
    ObjectList list;
    list.Build(walls.data(), 2);
    const Query at_zero(list, 50);
    EXPECT_EQ(at_zero.result, 0.0f);
    EXPECT_NE(at_zero.object, nullptr);

    // The miss value -10000 is below best but not at least 0.
    const Query away(list, 50, kOrigin, {0, 0, -1, 0});
    EXPECT_EQ(away.result, 50.0f);
    EXPECT_TRUE(away.untouched());
}

struct OcclusionCase {
    float dist;
    float object_at;
    bool occluded;
};

class Occlusion : public testing::TestWithParam<OcclusionCase> {};

// The bounds are dist * 0.001 and dist * 0.99f formed in double: 99 lies below
// 100 * 0.9900000095367432, although 100 * 0.99f rounds to 99 in float.
TEST_P(Occlusion, StretchFromAThousandthToJustOver99Percent) {
    const OcclusionCase& c = GetParam();
    const auto walls = Walls({c.object_at});
    ObjectList list;
    list.Build(walls.data(), 2);
    EXPECT_EQ(list.IsOccluded(c.dist, kOrigin, kAlongZ), c.occluded)
        << "dist " << c.dist << ", object at " << c.object_at;
}

INSTANTIATE_TEST_SUITE_P(Cases, Occlusion,
                         testing::Values(OcclusionCase{100, 0.05f, false}, OcclusionCase{100, 0.1f, true},
                                         OcclusionCase{100, 50, true}, OcclusionCase{100, 99, true},
                                         OcclusionCase{100, 99.5f, false}, OcclusionCase{100, 100, false},
                                         OcclusionCase{0, 0, false}, OcclusionCase{1000, 990, true},
                                         OcclusionCase{1000, 990.001f, false}));

TEST(ObjectList, OcclusionIgnoresMissesAndObjectsBehind) {
    const auto walls = Walls({-5});
    ObjectList list;
    list.Build(walls.data(), 2);
    EXPECT_FALSE(list.IsOccluded(100, kOrigin, kAlongZ));
    EXPECT_FALSE(list.IsOccluded(100, kOrigin, {0, 0, -1, 0}));  // hit from the back: no
}

TEST(ObjectList, InvalidRecordTypeThrowsNamingTheIndexAndLeavesTheListEmpty) {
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

    // A full list hit by a bad rebuild ends empty as well, not half replaced.
    ObjectList full;
    const auto good = Walls({5});
    full.Build(good.data(), 2);
    records[3].type = -1;
    EXPECT_THROW(full.Build(records.data(), 4), std::invalid_argument);
    EXPECT_EQ(full.m_count, 0);
    EXPECT_FALSE(full.IsOccluded(100, kOrigin, kAlongZ));
}

}  // namespace
}  // namespace lumbox
