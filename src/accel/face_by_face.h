#pragma once

#include <cstddef>

#include "accel/mesh_hit.h"
#include "math/vector.h"
#include "scene/mesh.h"
#include "scene/packed_list.h"

// The definition of the mesh queries: every face in face order through the
// room's triangle test with both sides. The hierarchy answers the same, bit
// for bit; this search is what its tests and fuzzer compare it with.

namespace lumbox {

// Face i's corners (w = 1) and its normal as TriangleNormalOf gives it.
void MeshFaceTriangle(const Mesh& mesh, std::size_t i, Vector4 (&v)[3], Vector4& normal);

// The distance t of the nearest hit with 0 <= t < best, writing hit only for
// a hit taken; at equal distances the earlier face keeps it. Returns best
// unchanged when nothing is hit.
float FindNearestFaceByFace(const Mesh& mesh, float best, MeshHit& hit, const PreparedRay& ray);

// Whether some face is hit at a distance t >= 0 with lower <= t < upper, the
// bounds in double as ObjectList::IsOccluded forms them.
bool IsOccludedFaceByFace(const Mesh& mesh, double lower, double upper, const PreparedRay& ray);

}  // namespace lumbox
