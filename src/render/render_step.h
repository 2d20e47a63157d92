#pragma once

#include <cstdint>

#include "math/vector.h"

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

}  // namespace lumbox
