#pragma once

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

// Sets up g_camera, builds the five lists and resets the render, so the
// frame buffer shows the start-up gradient. Runs once, while the lists are null.
void BuildScene();

// Whether all five lists exist, as from BuildScene until DestroyScene.
bool SceneIsBuilt();

// Deletes the lists in reverse order and nulls their pointers; a second call
// does nothing. The camera and the frame buffer stay as they are.
void DestroyScene();

}  // namespace lumbox
