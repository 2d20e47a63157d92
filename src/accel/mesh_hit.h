#pragma once

#include <cstdint>

#include "math/vector.h"

namespace lumbox {

// A ray's hit on a mesh face: the face's index in the mesh, and the hit point
// and the face's geometric normal as the triangle test forms them. A mesh is
// hit from both sides, so the normal may face away from the ray; shading
// turns it towards the ray's origin.
struct MeshHit {
    std::int32_t face;
    Vector4 point;
    Vector4 normal;
};

}  // namespace lumbox
