#pragma once

#include <cstdint>
#include <vector>

#include "math/vector.h"
#include "scene/material.h"

namespace lumbox {

// One triangle of a loaded mesh: three corners, each a position and, where the
// file gives one, a vertex normal.
struct MeshFace {
    std::int32_t position[3];  // indices into Mesh::positions
    std::int32_t normal[3];    // indices into Mesh::normals, all three -1 for a flat face
    std::int32_t material;     // index into Mesh::materials
};

// Triangles as a scene file gives them, in world space. The faces keep the
// file's order, which is the scene's order: at equal distances the earlier
// face keeps the hit. Every index lies within its array; normals are of unit
// length.
struct Mesh {
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<MeshFace> faces;
    std::vector<Material> materials;
};

}  // namespace lumbox
