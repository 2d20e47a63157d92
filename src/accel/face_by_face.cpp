#include "accel/face_by_face.h"

#include "scene/scene_object.h"

namespace lumbox {
namespace {

// The face's plane distance by the side rule for both sides, or kMiss.
float PlaneDistance(const Vector4 (&v)[3], const Vector4& n, const PreparedRay& ray) {
    return TrianglePlaneDistanceOf<Sides::kBoth, float, double>({ray.d[0], ray.d[1], ray.d[2]},
                                                                {ray.origin.x, ray.origin.y, ray.origin.z},
                                                                {n.x, n.y, n.z}, {v[0].x, v[0].y, v[0].z});
}

}  // namespace

void MeshFaceTriangle(const Mesh& mesh, std::size_t i, Vector4 (&v)[3], Vector4& normal) {
    for (int k = 0; k < 3; ++k) {
        const Vector3& p = mesh.positions[std::size_t(mesh.faces[i].position[k])];
        v[k] = {p.x, p.y, p.z, 1.0f};
    }
    normal = TriangleNormalOf(v);
}

float FindNearestFaceByFace(const Mesh& mesh, float best, MeshHit& hit, const PreparedRay& ray) {
    Vector4 v[3], n, ntmp, ptmp;
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        MeshFaceTriangle(mesh, i, v, n);
        const float t = PlaneDistance(v, n, ray);
        if (!(t >= 0.0f && t < best)) continue;
        if (TriangleHitAt(v, n, t, ntmp, ptmp, ray.origin, ray.direction) == kMiss) continue;
        best = t;
        hit = {std::int32_t(i), ptmp, ntmp};
    }
    return best;
}

bool IsOccludedFaceByFace(const Mesh& mesh, double lower, double upper, const PreparedRay& ray) {
    Vector4 v[3], n, ntmp, ptmp;
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        MeshFaceTriangle(mesh, i, v, n);
        const float t = PlaneDistance(v, n, ray);
        if (!(t >= 0.0f && t >= lower && t < upper)) continue;
        if (TriangleHitAt(v, n, t, ntmp, ptmp, ray.origin, ray.direction) != kMiss) return true;
    }
    return false;
}

}  // namespace lumbox
