#pragma once

#include "math/matrix.h"
#include "math/vector.h"
#include "scene/camera.h"

namespace lumbox {

// What a primary ray needs of a camera: clip space back to world space, and
// the eye for the half vector of the shading.
struct View {
    Matrix4 invViewProj;
    Vector3 eye;
};

// The camera must have been updated. The dialog's path passes g_camera.
inline View ViewOf(const Camera& camera) { return {camera.GetInvViewProj(), camera.GetEye()}; }

}  // namespace lumbox
