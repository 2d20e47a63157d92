#include "scene/builtin_scene.h"

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "scene/camera.h"

namespace lumbox {
namespace {

struct P {
    float x, y, z;
};

constexpr Material kLamp{{100, 100, 100, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0};
constexpr Material kRed{{0.05f, 0.01f, 0.01f, 0}, {0.05f, 0.01f, 0.01f, 0}, {0, 0, 0, 0}, 32};
constexpr Material kBlue{{0.01f, 0.01f, 0.05f, 0}, {0.01f, 0.01f, 0.05f, 0}, {0, 0, 0, 0}, 32};
constexpr Material kNeutral{{0.05f, 0.05f, 0.05f, 0}, {0.05f, 0.05f, 0.05f, 0}, {0, 0, 0, 0}, 32};
constexpr Material kSphere1{{0.01f, 0.05f, 0.02f, 0}, {0.01f, 0.05f, 0.02f, 0}, {0.1f, 0.1f, 0.1f, 0}, 16};
constexpr Material kSphere2{{0.02f, 0.01f, 0.05f, 0}, {0.02f, 0.01f, 0.05f, 0}, {0.1f, 0.1f, 0.1f, 0}, 8};

// 548.799 is not 548.8: the lamp hangs 2^-10 below the ceiling.
constexpr float kLampY = 548.799f;

constexpr ObjectRecord Tri(const Material& m, P v0, P v1, P v2) {
    return {kTriangle, m, {{v0.x, v0.y, v0.z}, {v1.x, v1.y, v1.z}, {v2.x, v2.y, v2.z}}, {0, 0, 0}, 0};
}

constexpr ObjectRecord Ball(const Material& m, P centre, float radius) {
    return {kSphere, m, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {centre.x, centre.y, centre.z}, radius};
}

// A table of records and the global list built from it.
struct RoomList {
    const ObjectRecord* records;
    int count;
    ObjectList** global;
};

template <std::size_t N>
constexpr RoomList Table(const ObjectRecord (&records)[N], ObjectList** global) {
    return {records, int(N), global};
}

// The one query order: both queries ask the lists so, and at equal distances
// the earlier list keeps the hit.
constexpr RoomList kQueryOrder[kRoomListCount] = {
    Table(g_sphere1Records, &g_sphere1List),   Table(g_sphere2Records, &g_sphere2List),
    Table(g_boxRecords, &g_boxList),           Table(g_shortBlockRecords, &g_shortBlockList),
    Table(g_tallBlockRecords, &g_tallBlockList),
};

void Release(ObjectList*& list) {
    delete list;
    list = nullptr;
}

// The pointer is stored before the list is filled, so DestroyScene also
// cleans up after a Build that threw.
void Create(const RoomList& table) {
    ObjectList*& list = *table.global;
    Release(list);
    list = new ObjectList;
    list->Build(table.records, table.count);
}

}  // namespace

const ObjectRecord g_boxRecords[12] = {
    Tri(kLamp, {213, kLampY, 227}, {213, kLampY, 332}, {343, kLampY, 227}),
    Tri(kLamp, {343, kLampY, 227}, {213, kLampY, 332}, {343, kLampY, 332}),
    Tri(kRed, {552.8f, 0, 0}, {556, 548.8f, 0}, {549.6f, 0, 559.2f}),
    Tri(kRed, {549.6f, 0, 559.2f}, {556, 548.8f, 0}, {556, 548.8f, 559.2f}),
    Tri(kBlue, {0, 0, 0}, {0, 0, 559.2f}, {0, 548.8f, 0}),
    Tri(kBlue, {0, 548.8f, 0}, {0, 0, 559.2f}, {0, 548.8f, 559.2f}),
    Tri(kNeutral, {0, 0, 559.2f}, {549.6f, 0, 559.2f}, {0, 548.8f, 559.2f}),
    Tri(kNeutral, {0, 548.8f, 559.2f}, {549.6f, 0, 559.2f}, {556, 548.8f, 559.2f}),
    Tri(kNeutral, {0, 548.8f, 0}, {0, 548.8f, 559.2f}, {556, 548.8f, 0}),
    Tri(kNeutral, {0, 548.8f, 559.2f}, {556, 548.8f, 559.2f}, {556, 548.8f, 0}),
    Tri(kNeutral, {0, 0, 0}, {552.8f, 0, 0}, {0, 0, 559.2f}),
    Tri(kNeutral, {0, 0, 559.2f}, {552.8f, 0, 0}, {549.6f, 0, 559.2f}),
};

const ObjectRecord g_shortBlockRecords[10] = {
    Tri(kNeutral, {82, 165, 225}, {130, 165, 65}, {240, 165, 272}),
    Tri(kNeutral, {290, 165, 114}, {240, 165, 272}, {130, 165, 65}),
    Tri(kNeutral, {290, 165, 114}, {290, 0, 114}, {240, 165, 272}),
    Tri(kNeutral, {240, 165, 272}, {290, 0, 114}, {240, 0, 272}),
    Tri(kNeutral, {290, 0, 114}, {290, 165, 114}, {130, 0, 65}),
    Tri(kNeutral, {130, 0, 65}, {290, 165, 114}, {130, 165, 65}),
    Tri(kNeutral, {82, 0, 225}, {130, 165, 65}, {82, 165, 225}),
    Tri(kNeutral, {82, 0, 225}, {130, 0, 65}, {130, 165, 65}),
    Tri(kNeutral, {240, 0, 272}, {82, 165, 225}, {240, 165, 272}),
    Tri(kNeutral, {240, 0, 272}, {82, 0, 225}, {82, 165, 225}),
};

const ObjectRecord g_tallBlockRecords[10] = {
    Tri(kNeutral, {423, 330, 247}, {314, 330, 456}, {265, 330, 296}),
    Tri(kNeutral, {423, 330, 247}, {472, 330, 406}, {314, 330, 456}),
    Tri(kNeutral, {423, 0, 247}, {472, 0, 406}, {423, 330, 247}),
    Tri(kNeutral, {423, 330, 247}, {472, 0, 406}, {472, 330, 406}),
    Tri(kNeutral, {314, 0, 456}, {314, 330, 456}, {472, 0, 406}),
    Tri(kNeutral, {314, 330, 456}, {472, 330, 406}, {472, 0, 406}),
    Tri(kNeutral, {314, 0, 456}, {265, 0, 296}, {265, 330, 296}),
    Tri(kNeutral, {314, 0, 456}, {265, 330, 296}, {314, 330, 456}),
    Tri(kNeutral, {265, 0, 296}, {423, 0, 247}, {265, 330, 296}),
    Tri(kNeutral, {265, 330, 296}, {423, 0, 247}, {423, 330, 247}),
};

const ObjectRecord g_sphere1Records[1] = {Ball(kSphere1, {185.5f, 265, 169}, 100)};
const ObjectRecord g_sphere2Records[1] = {Ball(kSphere2, {368.5f, 430, 351}, 100)};

ObjectList* g_boxList = nullptr;
ObjectList* g_shortBlockList = nullptr;
ObjectList* g_tallBlockList = nullptr;
ObjectList* g_sphere1List = nullptr;
ObjectList* g_sphere2List = nullptr;

ObjectList** const* BuiltinListSlots() {
    static const std::array<ObjectList**, kRoomListCount> slots = [] {
        std::array<ObjectList**, kRoomListCount> s{};
        for (int i = 0; i < kRoomListCount; ++i) s[std::size_t(i)] = kQueryOrder[i].global;
        return s;
    }();
    return slots.data();
}

Scene RoomScene(SceneLists lists) {
    return {std::move(lists), kRoomLight, g_background, kRoomNearDistance, kRoomFarLimit, kBuiltinCamera, nullptr};
}

Scene BuiltinScene() {
    std::vector<std::unique_ptr<ObjectList>> lists;
    for (const RoomList& table : kQueryOrder) {
        lists.push_back(std::make_unique<ObjectList>());
        lists.back()->Build(table.records, table.count);
    }
    return RoomScene(SceneLists(std::move(lists)));
}

const Scene& GlobalScene() {
    // Nothing here allocates, so the dialog's first pixel does not either.
    static const std::array<const ObjectList* const*, kRoomListCount> slots = [] {
        std::array<const ObjectList* const*, kRoomListCount> s{};
        for (int i = 0; i < kRoomListCount; ++i) s[std::size_t(i)] = kQueryOrder[i].global;
        return s;
    }();
    static const Scene scene = RoomScene(SceneLists(slots.data(), kRoomListCount));
    return scene;
}

Camera BuiltinCamera(int width, int height) { return *MakeCamera(kBuiltinCamera, width, height).camera; }

void BuildRoomGlobals() {
    g_camera = BuiltinCamera(1, 1);

    Create(Table(g_boxRecords, &g_boxList));
    Create(Table(g_shortBlockRecords, &g_shortBlockList));
    Create(Table(g_tallBlockRecords, &g_tallBlockList));
    Create(Table(g_sphere1Records, &g_sphere1List));
    Create(Table(g_sphere2Records, &g_sphere2List));
}

void DestroyScene() {
    Release(g_sphere2List);
    Release(g_sphere1List);
    Release(g_tallBlockList);
    Release(g_shortBlockList);
    Release(g_boxList);
}

}  // namespace lumbox
