#pragma once

#include "math/vector.h"

namespace lumbox {

// Colour of a ray that hits nothing: (0.25, 0.4, 0.5).
extern const Vector3 g_background;

// The colour seen along one ray through the built-in scene: the nearest hit,
// lit by the point light with one shadow ray, or g_background. origin is a
// point (w = 1), direction of unit length; the result is linear and unclamped.
// The scene must be built.
Vector3 ShadeRay(const Vector4& origin, const Vector4& direction);

}  // namespace lumbox
