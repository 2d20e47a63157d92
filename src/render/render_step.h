#pragma once

#include <cstdint>

#include "math/hot_clones.h"
#include "math/vector.h"
#include "render/trace_sample.h"
#include "scene/builtin_scene.h"
#include "scene/camera.h"

namespace lumbox {

// Renders the pixel under the cursor and advances it. Returns -1 while pixels
// are left after this call, 0 when it rendered the last one, and 0 without
// doing anything when no render is active, the cursor lies off the picture or
// the scene is not built.
std::int32_t RenderStep();

// The primary ray through g_camera for the picture point (a, b): from the
// point's place on the near plane towards its place on the far plane; ray_dir
// is of unit length.
void PrimaryRay(Vector4& ray_start, Vector4& ray_dir, float a, float b);

// The colour seen through the picture point (a, b) of g_camera in the room
// over the global lists (GlobalScene): a from 0 at the left edge to 1 at the
// right, b from 0 at the top to 1 at the bottom. The dialog's kernel; inline,
// so that it is compiled into RenderStep.
LUMBOX_FORCE_INLINE Vector3 MakePrimaryRay(float a, float b) {
    return TraceSample(ViewOf(g_camera), GlobalScene(), a, b);
}

}  // namespace lumbox
