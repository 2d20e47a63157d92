#pragma once

#include "scene/camera.h"
#include "scene/light.h"
#include "scene/object_list.h"
#include "scene/object_record.h"
#include "scene/scene.h"

namespace lumbox {

// The compiled-in room. Every fact of it is here and in builtin_scene.cpp: the
// tables its lists are built from, the query order, the light, the
// background, the depths and the camera.
extern const ObjectRecord g_boxRecords[12];         // lamp, walls, ceiling, floor
extern const ObjectRecord g_shortBlockRecords[10];  // four sides and a top
extern const ObjectRecord g_tallBlockRecords[10];
extern const ObjectRecord g_sphere1Records[1];  // on the short block
extern const ObjectRecord g_sphere2Records[1];  // on the tall block

// The dialog's lists, null outside BuildScene .. DestroyScene.
extern ObjectList* g_boxList;
extern ObjectList* g_shortBlockList;
extern ObjectList* g_tallBlockList;
extern ObjectList* g_sphere1List;
extern ObjectList* g_sphere2List;

// The room's five lists, asked in the one query order sphere 1, sphere 2,
// box, short block, tall block.
inline constexpr int kRoomListCount = 5;

// The places of the five global lists, in the query order.
ObjectList** const* BuiltinListSlots();

// Whether all five global lists exist, as from BuildScene until DestroyScene.
inline bool SceneIsBuilt() {
    ObjectList** const* s = BuiltinListSlots();
    for (int i = 0; i < kRoomListCount; ++i)
        if (!*s[i]) return false;
    return true;
}

// The lamp: a point on the ceiling's plane, about 0.001 above its two
// triangles, of colour (10, 9, 5), its strength falling with the distance d as
// min(500000 / (10000 + d), 1.5) and with the height h of the direction
// towards it as min(h + 0.1, 1).
inline constexpr Light kRoomLight{{278.0f, 548.8f, 279.5f, 1.0f},
                                  {10.0f, 9.0f, 5.0f},
                                  {500000.0, 10000.0, 1.5f, 0.1f}};

// Colour of a ray that meets nothing: (0.25, 0.4, 0.5).
inline constexpr Vector3 g_background(0.25f, 0.4f, 0.5f);

// Rays start 0.01 in front of the eye; hits at 10000 or beyond are ignored.
inline constexpr float kRoomNearDistance = 0.01f;
inline constexpr float kRoomFarLimit = 10000.0f;

// The room's camera: from (278, 273, -800) towards the back wall with y up,
// 45 degrees high, with the room's planes (near 0.01, far 100), which only
// place the two points each ray is formed through. The default of every
// program that takes a camera.
inline constexpr CameraSettings kBuiltinCamera{{278, 273, -800}, {278, 273, 0}, {0, 1, 0}, 45, kRoomNearDistance,
                                               float(double(kRoomNearDistance) * kFarPlaneRatio)};
static_assert(kBuiltinCamera.zFar == 100.0f, "the room's far plane");

// The room's light, background, depths and camera over lists in query order.
Scene RoomScene(SceneLists lists);

// The room as a scene of its own: five lists built from the tables, in query
// order. Independent of the global lists; a program builds it once.
Scene BuiltinScene();

// The room over the global lists as they are at each query: what the
// dialog's render step traces. Its lists must be built when it is queried.
const Scene& GlobalScene();

// MakeCamera(kBuiltinCamera, width, height), which never refuses it. width
// and height must be positive.
Camera BuiltinCamera(int width, int height);

// The room's part of BuildScene: sets up g_camera as BuiltinCamera(1, 1), the
// camera of the dialog's square picture, and builds the five global lists.
// Runs while the lists are null.
void BuildRoomGlobals();

// The dialog's start: BuildRoomGlobals, then ResetRender, so that the frame
// buffer shows the start-up gradient. Runs once, while the lists are null.
// Defined beside the render state it resets (render/render_step.cpp), which
// the room knows nothing of.
void BuildScene();

// Deletes the lists in reverse order and nulls their pointers; a second call
// does nothing. The camera and the frame buffer stay as they are.
void DestroyScene();

}  // namespace lumbox
