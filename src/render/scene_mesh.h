#pragma once

#include <cmath>
#include <utility>

#include "accel/face_by_face.h"
#include "accel/mesh_bvh.h"
#include "accel/mesh_hit.h"
#include "math/hot_clones.h"
#include "math/vector.h"
#include "scene/framing.h"
#include "scene/mesh.h"
#include "scene/packed_list.h"
#include "scene/scene.h"

namespace lumbox {

// How a scene's mesh answers its queries: through its hierarchy, or face by
// face as the queries are defined, which gives the same bits slower and lets
// tests compare whole pictures of the two.
enum class MeshSearch { kHierarchy, kFaceByFace };

// The mesh a scene renders: its faces, normals and materials for shading,
// the hierarchy over them for the queries, and its bounds for the planes.
// Built once; read-only while rendered.
struct SceneMesh {
    // Builds the hierarchy on up to threads threads (the same one on any
    // number). Throws as MeshBvh does.
    SceneMesh(Mesh mesh_, int threads, MeshSearch search_ = MeshSearch::kHierarchy)
        : mesh(std::move(mesh_)), bvh(mesh, threads), bounds(MeshBounds(mesh)), search(search_) {}

    Mesh mesh;
    MeshBvh bvh;
    Bounds bounds;
    MeshSearch search;
};

// The nearest face hit with 0 <= t < best, as MeshBvh::FindNearest.
LUMBOX_FORCE_INLINE float FindNearestOnMesh(const SceneMesh& m, float best, MeshHit& hit, const PreparedRay& ray) {
    if (m.search == MeshSearch::kFaceByFace) return FindNearestFaceByFace(m.mesh, best, hit, ray);
    return m.bvh.FindNearest(best, hit, ray);
}

// Whether a face is hit with lower <= t < upper, as MeshBvh::IsOccluded.
LUMBOX_FORCE_INLINE bool IsOccludedByMesh(const SceneMesh& m, double lower, double upper, const PreparedRay& ray) {
    if (m.search == MeshSearch::kFaceByFace) return IsOccludedFaceByFace(m.mesh, lower, upper, ray);
    return m.bvh.IsOccluded(lower, upper, ray);
}

// The normal a mesh hit is shaded with, of unit length and on the side of
// the face the ray came from (faces are two-sided): the geometric normal
// turned towards the ray's origin; where the face has vertex normals, their
// barycentric blend at the hit point instead, normalised and turned to the
// same side as the turned geometric normal, so that a smooth normal never
// lights the back of a face. The blend is formed in double and rounded once;
// a degenerate blend (zero length, or a face of no area) falls back to the
// geometric normal.
LUMBOX_FORCE_INLINE Vector4 ShadingNormal(const Mesh& mesh, const MeshHit& hit, const Vector4& direction) {
    Vector4 n = hit.normal;
    if (double(n.x) * direction.x + double(n.y) * direction.y + double(n.z) * direction.z > 0.0)
        n = {-n.x, -n.y, -n.z, 0.0f};
    const MeshFace& face = mesh.faces[std::size_t(hit.face)];
    if (face.normal[0] < 0) return n;

    // Barycentric weights of the hit point from the corners.
    const Vector3& a = mesh.positions[std::size_t(face.position[0])];
    const Vector3& b = mesh.positions[std::size_t(face.position[1])];
    const Vector3& c = mesh.positions[std::size_t(face.position[2])];
    const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    const double ep[3] = {double(hit.point.x) - a.x, double(hit.point.y) - a.y, double(hit.point.z) - a.z};
    auto dot = [](const double* u, const double* v) { return (u[0] * v[0] + u[1] * v[1]) + u[2] * v[2]; };
    const double d11 = dot(e1, e1), d12 = dot(e1, e2), d22 = dot(e2, e2);
    const double dp1 = dot(ep, e1), dp2 = dot(ep, e2);
    const double det = d11 * d22 - d12 * d12;
    if (!(det > 0.0)) return n;
    const double wb = (d22 * dp1 - d12 * dp2) / det;
    const double wc = (d11 * dp2 - d12 * dp1) / det;
    const double wa = (1.0 - wb) - wc;

    // The blend of the three normals, normalised.
    const Vector3& na = mesh.normals[std::size_t(face.normal[0])];
    const Vector3& nb = mesh.normals[std::size_t(face.normal[1])];
    const Vector3& nc = mesh.normals[std::size_t(face.normal[2])];
    double s[3] = {(wa * na.x + wb * nb.x) + wc * nc.x, (wa * na.y + wb * nb.y) + wc * nc.y,
                   (wa * na.z + wb * nb.z) + wc * nc.z};
    const double length = std::sqrt((s[0] * s[0] + s[1] * s[1]) + s[2] * s[2]);
    if (!(length > 0.0) || !std::isfinite(length)) return n;
    // Turned to the geometric side.
    const double side = (s[0] * n.x + s[1] * n.y) + s[2] * n.z;
    const double scale = side < 0.0 ? -1.0 / length : 1.0 / length;
    return {float(s[0] * scale), float(s[1] * scale), float(s[2] * scale), 0.0f};
}

}  // namespace lumbox
