#pragma once

#include <cstdint>

#include "math/vector.h"

namespace lumbox {

// Renders the pixel under the cursor and advances it. Returns -1 while pixels
// are left after this call, 0 when it rendered the last one, and 0 without
// doing anything when no render is active, the cursor lies off the picture or
// the scene is not built.
std::int32_t RenderStep();

// The colour seen through the point (a, b) of the picture: a from 0 at the
// left edge to 1 at the right, b from 0 at the top to 1 at the bottom.
Vector3 MakePrimaryRay(float a, float b);

// The ray MakePrimaryRay casts: from the point's place on the near plane
// towards its place on the far plane; ray_dir is of unit length.
void PrimaryRay(Vector4& ray_start, Vector4& ray_dir, float a, float b);

// The byte a colour channel is stored as: clamped at 1, times 255.9, truncated.
// 1 and above give 255, 0.5 gives 127; negative and NaN channels give 0.
std::uint8_t ChannelToByte(float v);

}  // namespace lumbox
