#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../support/built_scene.h"
#include "../support/float_bits.h"
#include "render/frame_buffer.h"
#include "scene/builtin_scene.h"
#include "scene/scene.h"

namespace lumbox {
namespace {

using BuiltInScene = testing_scene::BuiltScene;

TEST_F(BuiltInScene, ListsHoldTheTablesInOrder) {
    EXPECT_EQ(g_boxList->m_count, 12);
    EXPECT_EQ(g_shortBlockList->m_count, 10);
    EXPECT_EQ(g_tallBlockList->m_count, 10);
    EXPECT_EQ(g_sphere1List->m_count, 1);
    EXPECT_EQ(g_sphere2List->m_count, 1);
    for (const ObjectList* list : {g_boxList, g_shortBlockList, g_tallBlockList})
        for (int i = 0; i < list->m_count; ++i) EXPECT_EQ(list->m_objects[i]->m_type, kTriangle);
    EXPECT_EQ(g_sphere1List->m_objects[0]->m_type, kSphere);
    EXPECT_EQ(g_sphere2List->m_objects[0]->m_type, kSphere);
    EXPECT_EQ(g_boxList->m_objects[0]->m_material.ambient.x, 100.0f);  // the lamp
    const auto* floor = static_cast<const Triangle*>(g_boxList->m_objects[11]);
    EXPECT_EQ(floor->m_vertices[0].y, 0.0f);
    EXPECT_EQ(floor->m_vertices[2].z, 559.2f);
}

TEST_F(BuiltInScene, BuildSceneEndsWithTheStartUpGradient) {
    EXPECT_EQ(g_renderState.active, 1);
    const std::uint8_t* p = GetFrameBuffer() + (10 * 256 + 200) * 4;
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 200);
    EXPECT_EQ(p[2], 10);
}

TEST(BuiltInTables, NonIntegersAreTheNearestFloats) {
    const auto y = [](const ObjectRecord& r, int v) { return Bits(r.vertices[v][1]); };
    EXPECT_EQ(y(g_boxRecords[0], 0), 0x44093323u);  // 548.799, the lamp
    EXPECT_EQ(y(g_boxRecords[8], 0), 0x44093333u);  // 548.8, the ceiling
    EXPECT_EQ(Bits(g_boxRecords[2].vertices[2][0]), 0x44096666u);  // 549.6
    EXPECT_EQ(Bits(g_boxRecords[2].vertices[0][0]), 0x440A3333u);  // 552.8
    EXPECT_EQ(Bits(g_boxRecords[2].vertices[2][2]), 0x440BCCCDu);  // 559.2
    EXPECT_EQ(Bits(g_boxRecords[2].material.ambient.y), 0x3C23D70Au);  // 0.01
    EXPECT_EQ(Bits(g_sphere1Records[0].material.ambient.z), 0x3CA3D70Au);  // 0.02
    EXPECT_EQ(Bits(g_boxRecords[2].material.ambient.x), 0x3D4CCCCDu);  // 0.05
    EXPECT_EQ(Bits(g_sphere1Records[0].material.specular.x), 0x3DCCCCCDu);  // 0.1
    EXPECT_EQ(g_boxRecords[8].vertices[0][1] - g_boxRecords[0].vertices[0][1], 0x1p-10f);
    for (const ObjectRecord& r : g_boxRecords) {
        EXPECT_EQ(r.radius, 0.0f);
        EXPECT_EQ(r.material.ambient.w, 0.0f);
    }
    EXPECT_EQ(g_sphere2Records[0].vertices[1][1], 0.0f);
}

// Each triangle's normal against the direction it is meant to face: a
// mistyped vertex shows up as a normal pointing elsewhere.
TEST_F(BuiltInScene, EveryTriangleFacesTheWayItShould) {
    struct Facing {
        const ObjectList* list;
        int index;
        Vector3 normal;
    };
    const Vector3 up{0, 1, 0}, down{0, -1, 0}, px{1, 0, 0}, mx{-1, 0, 0}, mz{0, 0, -1};
    const Facing expected[] = {
        {g_boxList, 0, down}, {g_boxList, 1, down}, {g_boxList, 2, mx}, {g_boxList, 3, mx},
        {g_boxList, 4, px}, {g_boxList, 5, px}, {g_boxList, 6, mz}, {g_boxList, 7, mz},
        {g_boxList, 8, down}, {g_boxList, 9, down}, {g_boxList, 10, up}, {g_boxList, 11, up},
        {g_shortBlockList, 0, up}, {g_shortBlockList, 1, up},
        {g_shortBlockList, 2, {0.95f, 0, 0.30f}}, {g_shortBlockList, 3, {0.95f, 0, 0.30f}},
        {g_shortBlockList, 4, {0.29f, 0, -0.96f}}, {g_shortBlockList, 5, {0.29f, 0, -0.96f}},
        {g_shortBlockList, 6, {-0.96f, 0, -0.29f}}, {g_shortBlockList, 7, {-0.96f, 0, -0.29f}},
        {g_shortBlockList, 8, {-0.29f, 0, 0.96f}}, {g_shortBlockList, 9, {-0.29f, 0, 0.96f}},
        {g_tallBlockList, 0, up}, {g_tallBlockList, 1, up},
        {g_tallBlockList, 2, {0.96f, 0, -0.29f}}, {g_tallBlockList, 3, {0.96f, 0, -0.29f}},
        {g_tallBlockList, 4, {0.30f, 0, 0.95f}}, {g_tallBlockList, 5, {0.30f, 0, 0.95f}},
        {g_tallBlockList, 6, {-0.96f, 0, 0.29f}}, {g_tallBlockList, 7, {-0.96f, 0, 0.29f}},
        {g_tallBlockList, 8, {-0.30f, 0, -0.96f}}, {g_tallBlockList, 9, {-0.30f, 0, -0.96f}},
    };
    for (const Facing& f : expected) {
        const Vector4& n = static_cast<const Triangle*>(f.list->m_objects[f.index])->m_normal;
        const char* name = f.list == g_boxList ? "box" : f.list == g_shortBlockList ? "short" : "tall";
        EXPECT_NEAR(n.x, f.normal.x, 0.015f) << name << " " << f.index;
        EXPECT_NEAR(n.y, f.normal.y, 0.015f) << name << " " << f.index;
        EXPECT_NEAR(n.z, f.normal.z, 0.015f) << name << " " << f.index;
    }
    // Floor and ceiling are exact.
    EXPECT_EQ(static_cast<const Triangle*>(g_boxList->m_objects[10])->m_normal.y, 1.0f);
    EXPECT_EQ(static_cast<const Triangle*>(g_boxList->m_objects[8])->m_normal.y, -1.0f);
}

// The five lists asked in the renderer's order, as ShadeRay asks them.
float Nearest(const Vector4& origin, const Vector4& dir, const SceneObject*& obj, Vector4& p) {
    Vector4 n;
    float t = 10000;
    obj = nullptr;
    const SceneLists& lists = GlobalScene().lists;
    for (int i = 0; i < lists.Count(); ++i) t = lists[i].FindNearest(t, n, p, obj, origin, dir);
    return t;
}

TEST_F(BuiltInScene, RayAlongTheViewAxisMeetsSphereOneThenTheTallBlock) {
    const Vector4 eye{278, 273, -800, 1}, dir{0, 0, 1, 0};
    const SceneObject* obj;
    Vector4 p;
    const float t = Nearest(eye, dir, obj, p);
    EXPECT_EQ(obj, g_sphere1List->m_objects[0]);
    EXPECT_NEAR(t, 931.855f, 1e-3f);
    EXPECT_NEAR(p.z, 131.855f, 1e-3f);

    Vector4 n;
    const SceneObject* behind = nullptr;
    g_tallBlockList->FindNearest(10000, n, p, behind, eye, dir);
    ASSERT_NE(behind, nullptr);
    EXPECT_NEAR(p.z, 291.97f, 0.01f);
}

TEST_F(BuiltInScene, RayToTheLampCentreMeetsTheLampJustBelowTheCeiling) {
    const Vector4 eye{278, 273, -800, 1};
    Vector4 dir = Vector4{278, 548.799f, 279.5f, 1} - eye;
    const float len = Length3(dir);
    dir = {dir.x / len, dir.y / len, dir.z / len, 0};
    const SceneObject* obj;
    Vector4 p;
    Nearest(eye, dir, obj, p);
    ASSERT_NE(obj, nullptr);
    EXPECT_TRUE(obj == g_boxList->m_objects[0] || obj == g_boxList->m_objects[1]);
    EXPECT_NEAR(p.y, 548.799f, 1e-3f);
}

// The room as a scene of its own and the room over the global lists: the
// same facts, and the same objects in the same order, field for field.
TEST_F(BuiltInScene, TheRoomsOwnSceneIsTheGlobalListsScene) {
    const Scene own = BuiltinScene();
    const Scene& global = GlobalScene();
    for (const Scene* s : {&own, &global}) {
        EXPECT_EQ(std::memcmp(&s->light, &kRoomLight, sizeof kRoomLight), 0);
        EXPECT_EQ(std::memcmp(&s->background, &g_background, sizeof g_background), 0);
        EXPECT_EQ(s->nearDistance, 0.01f);
        EXPECT_EQ(s->farLimit, 10000.0f);
        EXPECT_EQ(std::memcmp(&s->camera, &kBuiltinCamera, sizeof kBuiltinCamera), 0);
    }
    ASSERT_EQ(own.lists.Count(), kRoomListCount);
    ASSERT_EQ(global.lists.Count(), kRoomListCount);
    const ObjectList* const order[] = {g_sphere1List, g_sphere2List, g_boxList, g_shortBlockList, g_tallBlockList};
    for (int l = 0; l < kRoomListCount; ++l) {
        EXPECT_EQ(&global.lists[l], order[l]) << l;
        ASSERT_EQ(own.lists[l].m_count, order[l]->m_count) << l;
        EXPECT_NE(&own.lists[l], order[l]) << l;
        for (int i = 0; i < order[l]->m_count; ++i) {
            const SceneObject& a = *own.lists[l].m_objects[i];
            const SceneObject& b = *order[l]->m_objects[i];
            ASSERT_EQ(a.m_type, b.m_type) << l << " " << i;
            const std::size_t size = a.m_type == kSphere ? sizeof(Sphere) : sizeof(Triangle);
            EXPECT_EQ(std::memcmp(&a, &b, size), 0) << l << " " << i;
        }
    }
}

TEST(BuiltInSceneLifetime, DestroySceneBeforeBuildAndTwiceDoesNothing) {
    DestroyScene();
    BuildScene();
    EXPECT_NE(g_boxList, nullptr);
    EXPECT_NE(g_sphere2List, nullptr);
    DestroyScene();
    DestroyScene();
    for (ObjectList* l : {g_boxList, g_shortBlockList, g_tallBlockList, g_sphere1List, g_sphere2List})
        EXPECT_EQ(l, nullptr);
}

}  // namespace
}  // namespace lumbox
