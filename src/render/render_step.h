#pragma once

#include <cstdint>

#include "math/vector.h"

namespace lumbox {

// Renders the pixel under the cursor and advances it. Returns -1 while pixels
// are left after this call, 0 when it rendered the last one, and 0 without
// doing anything when no render is active.
std::int32_t RenderStep();

// The colour seen through the point (a, b) of the picture: a from 0 at the
// left edge to 1 at the right, b from 0 at the top to 1 at the bottom.
Vector3 MakePrimaryRay(float a, float b);

}  // namespace lumbox
