#pragma once

#include <algorithm>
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

// The barycentric weights of point, a point of face's plane, from its
// corners a, b and c, in double; false for a face of no area.
LUMBOX_FORCE_INLINE bool CornerWeights(const Mesh& mesh, const MeshFace& face, const Vector4& point, double w[3]) {
    const Vector3& a = mesh.positions[std::size_t(face.position[0])];
    const Vector3& b = mesh.positions[std::size_t(face.position[1])];
    const Vector3& c = mesh.positions[std::size_t(face.position[2])];
    const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    const double ep[3] = {double(point.x) - a.x, double(point.y) - a.y, double(point.z) - a.z};
    auto dot = [](const double* u, const double* v) LUMBOX_FORCE_INLINE_LAMBDA {
        return (u[0] * v[0] + u[1] * v[1]) + u[2] * v[2];
    };
    const double d11 = dot(e1, e1), d12 = dot(e1, e2), d22 = dot(e2, e2);
    const double dp1 = dot(ep, e1), dp2 = dot(ep, e2);
    const double det = d11 * d22 - d12 * d12;
    if (!(det > 0.0)) return false;
    w[1] = (d22 * dp1 - d12 * dp2) / det;
    w[2] = (d11 * dp2 - d12 * dp1) / det;
    w[0] = (1.0 - w[1]) - w[2];
    return true;
}

// The blend of a smooth face's vertex normals with weights w, in double, not
// normalised.
LUMBOX_FORCE_INLINE void BlendedNormal(const Mesh& mesh, const MeshFace& face, const double w[3], double s[3]) {
    const Vector3& na = mesh.normals[std::size_t(face.normal[0])];
    const Vector3& nb = mesh.normals[std::size_t(face.normal[1])];
    const Vector3& nc = mesh.normals[std::size_t(face.normal[2])];
    s[0] = (w[0] * na.x + w[1] * nb.x) + w[2] * nc.x;
    s[1] = (w[0] * na.y + w[1] * nb.y) + w[2] * nc.y;
    s[2] = (w[0] * na.z + w[1] * nb.z) + w[2] * nc.z;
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
    double w[3], s[3];
    if (!CornerWeights(mesh, face, hit.point, w)) return n;
    BlendedNormal(mesh, face, w, s);
    const double length = std::sqrt((s[0] * s[0] + s[1] * s[1]) + s[2] * s[2]);
    if (!(length > 0.0) || !std::isfinite(length)) return n;
    // Turned to the geometric side.
    const double side = (s[0] * n.x + s[1] * n.y) + s[2] * n.z;
    const double scale = side < 0.0 ? -1.0 / length : 1.0 / length;
    return {float(s[0] * scale), float(s[1] * scale), float(s[2] * scale), 0.0f};
}

// Where a mesh hit's shadow ray starts. A flat face starts it at the hit. A
// face with vertex normals lifts the hit onto the smooth surface they stand
// for: the hit is moved out onto each corner's tangent plane where it lies
// below it, and the three are blended with the hit's weights. Without the
// lift, the flat faces of a coarse mesh shadow their neighbours where the
// smooth normal still faces the light, and the shadow's edge shows the faces
// as steps. normal is the hit's shading normal (ShadingNormal), which tells
// the side the corners' normals are turned to. Formed in double, rounded once.
LUMBOX_FORCE_INLINE Vector4 ShadowOrigin(const Mesh& mesh, const MeshHit& hit, const Vector4& normal) {
    const MeshFace& face = mesh.faces[std::size_t(hit.face)];
    double w[3], s[3];
    if (face.normal[0] < 0 || !CornerWeights(mesh, face, hit.point, w)) return hit.point;
    BlendedNormal(mesh, face, w, s);
    const double side = (s[0] * normal.x + s[1] * normal.y) + s[2] * normal.z < 0.0 ? -1.0 : 1.0;
    double lifted[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 3; ++i) {
        const Vector3& v = mesh.positions[std::size_t(face.position[i])];
        const Vector3& vn = mesh.normals[std::size_t(face.normal[i])];
        const double n[3] = {side * vn.x, side * vn.y, side * vn.z};
        const double to_hit[3] = {double(hit.point.x) - v.x, double(hit.point.y) - v.y, double(hit.point.z) - v.z};
        // Below the corner's plane the height is negative: take it away.
        const double height = std::min(0.0, (to_hit[0] * n[0] + to_hit[1] * n[1]) + to_hit[2] * n[2]);
        for (int k = 0; k < 3; ++k) lifted[k] += w[i] * (double((&hit.point.x)[k]) - height * n[k]);
    }
    if (!std::isfinite(lifted[0]) || !std::isfinite(lifted[1]) || !std::isfinite(lifted[2])) return hit.point;
    return {float(lifted[0]), float(lifted[1]), float(lifted[2]), 1.0f};
}

}  // namespace lumbox
