// Build under an allocator that fails on a chosen allocation: whichever one
// fails, the list keeps what it held and every allocation made so far is
// returned.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "../support/list_paths.h"
#include "../support/records.h"
#include "scene/object_list.h"

namespace {

long g_live = 0;        // allocations not yet freed
long g_fail_after = -1;  // allocations to let through before failing; -1 never fails

}  // namespace

void* operator new(std::size_t size) {
    if (g_fail_after == 0) throw std::bad_alloc();
    if (g_fail_after > 0) --g_fail_after;
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    ++g_live;
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
    if (!p) return;
    --g_live;
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace lumbox {
namespace {

using namespace testing_records;

TEST(ObjectListBuild, AllocationFailureAtAnyPointLeavesTheListEmptyWithoutLeaks) {
    const ObjectRecord records[] = {SphereRecord({0, 0, 50}, 10), TriangleRecord({0, 0, 0}, {1, 0, 0}, {0, 0, 1}),
                                    SphereRecord({5, 0, 50}, 1), TriangleRecord({0, 0, 0}, {0, 1, 0}, {0, 0, 1})};
    // One array and four objects: failures at each of the five allocations.
    for (long fail_at = 0; fail_at < 5; ++fail_at) {
        ObjectList list;
        const long before = g_live;
        g_fail_after = fail_at;
        EXPECT_THROW(list.Build(records, 4), std::bad_alloc) << fail_at;
        g_fail_after = -1;
        EXPECT_EQ(list.m_count, 0) << fail_at;
        EXPECT_EQ(list.m_objects, nullptr) << fail_at;
        EXPECT_EQ(g_live, before) << "leaked after failure " << fail_at;
    }
    // With no failure the same table builds, proving five allocations was enough.
    ObjectList list;
    g_fail_after = 5;
    list.Build(records, 4);
    g_fail_after = -1;
    EXPECT_EQ(list.m_count, 4);
}

float Nearest(const ObjectList& list) {
    Vector4 n, p;
    const SceneObject* object = nullptr;
    return list.FindNearest(10000, n, p, object, {0, 0, 0, 1}, {0, 0, 1, 0});
}

TEST(ObjectListBuild, AFailedRebuildKeepsTheOldContentsAndTheirPacking) {
    const ObjectRecord records[] = {SphereRecord({0, 0, 50}, 10), TriangleRecord({0, 0, 0}, {1, 0, 0}, {0, 0, 1}),
                                    SphereRecord({5, 0, 50}, 1), TriangleRecord({0, 0, 0}, {0, 1, 0}, {0, 0, 1})};
    ObjectRecord walls[2];
    WallRecords(walls, 70);
    ObjectList list;
    list.Build(walls, 2);
    SceneObject** const array = list.m_objects;
    SceneObject* const first = list.m_objects[0];
    ASSERT_TRUE(testing_lists::TakesPackedPath(list));

    for (long fail_at = 0; fail_at < 5; ++fail_at) {
        const long before = g_live;
        g_fail_after = fail_at;
        EXPECT_THROW(list.Build(records, 4), std::bad_alloc) << fail_at;
        g_fail_after = -1;
        EXPECT_EQ(g_live, before) << "leaked after failure " << fail_at;
        ASSERT_EQ(list.m_count, 2) << fail_at;
        EXPECT_EQ(list.m_objects, array) << fail_at;
        EXPECT_EQ(list.m_objects[0], first) << fail_at;
        EXPECT_TRUE(testing_lists::TakesPackedPath(list)) << fail_at;
        EXPECT_EQ(Nearest(list), 70.0f) << fail_at;
    }

    // Once it succeeds the new objects replace the old ones, which are freed.
    const long before = g_live;
    g_fail_after = 5;
    list.Build(records, 4);
    g_fail_after = -1;
    EXPECT_EQ(list.m_count, 4);
    EXPECT_EQ(g_live, before + 5 - 3);
    EXPECT_FALSE(testing_lists::TakesPackedPath(list));
    EXPECT_EQ(Nearest(list), 40.0f);
}

}  // namespace
}  // namespace lumbox
