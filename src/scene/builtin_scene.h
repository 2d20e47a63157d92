#pragma once

#include "scene/camera.h"
#include "scene/object_list.h"
#include "scene/object_record.h"

namespace lumbox {

// The compiled-in room: the tables the five lists are built from.
extern const ObjectRecord g_boxRecords[12];         // lamp, walls, ceiling, floor
extern const ObjectRecord g_shortBlockRecords[10];  // four sides and a top
extern const ObjectRecord g_tallBlockRecords[10];
extern const ObjectRecord g_sphere1Records[1];  // on the short block
extern const ObjectRecord g_sphere2Records[1];  // on the tall block

// Null outside BuildScene .. DestroyScene.
extern ObjectList* g_boxList;
extern ObjectList* g_shortBlockList;
extern ObjectList* g_tallBlockList;
extern ObjectList* g_sphere1List;
extern ObjectList* g_sphere2List;

// The five lists in the one order both queries ask them (sphere 1, sphere 2,
// box, short block, tall block): at equal distances the earlier list keeps
// the hit.
struct SceneLists {
    static constexpr int kCount = 5;
    const ObjectList* lists[kCount];
};

// The places of the five lists, in the query order.
inline ObjectList** const* BuiltinListSlots() {
    static ObjectList** const places[SceneLists::kCount] = {&g_sphere1List, &g_sphere2List, &g_boxList,
                                                           &g_shortBlockList, &g_tallBlockList};
    return places;
}

// The lists as they are now; the scene must be built for them to be queried.
inline SceneLists BuiltinSceneLists() {
    ObjectList** const* s = BuiltinListSlots();
    return {{*s[0], *s[1], *s[2], *s[3], *s[4]}};
}

// Whether all five lists exist, as from BuildScene until DestroyScene.
inline bool SceneIsBuilt() {
    ObjectList** const* s = BuiltinListSlots();
    for (int i = 0; i < SceneLists::kCount; ++i)
        if (!*s[i]) return false;
    return true;
}

// The room's camera: from (278, 273, -800) towards the back wall with y up,
// 45 degrees high; near 0.01 and far 100 only place the two points each ray is
// formed through. The default of every program that takes a camera.
inline constexpr CameraSettings kBuiltinCamera{{278, 273, -800}, {278, 273, 0}, {0, 1, 0}, 45, 0.01f, 100};

// MakeCamera(kBuiltinCamera, width, height), which never refuses it. width
// and height must be positive.
Camera BuiltinCamera(int width, int height);

// Sets up g_camera as BuiltinCamera(256, 256), builds the five lists and resets the render, so the
// frame buffer shows the start-up gradient. Runs once, while the lists are null.
void BuildScene();

// Deletes the lists in reverse order and nulls their pointers; a second call
// does nothing. The camera and the frame buffer stay as they are.
void DestroyScene();

}  // namespace lumbox
