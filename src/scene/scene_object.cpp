#include "scene/scene_object.h"

#include <cmath>

#include "math/operations.h"

namespace lumbox {
namespace {

Vector4 Point(const float (&p)[3]) { return {p[0], p[1], p[2], 1.0f}; }

}  // namespace

void SceneObject::InitFromRecord(const ObjectRecord& record) {
    m_type = ObjectType(record.type);
    m_material = record.material;
}

void Sphere::InitFromRecord(const ObjectRecord& record) {
    SceneObject::InitFromRecord(record);
    m_centre = Point(record.centre);
    m_radius2 = record.radius * record.radius;
}

float Sphere::Intersect(Vector4& normal, Vector4& point, const Vector4& origin,
                        const Vector4& direction) const {
    // Outputs stay untouched on a miss.
    const float t = Distance(origin, direction);
    if (t == kMiss) return kMiss;

    point = origin + direction * t;
    normal = point - m_centre;
    Normalize3(normal, normal);
    return t;
}

void Triangle::InitFromRecord(const ObjectRecord& record) {
    SceneObject::InitFromRecord(record);
    for (int i = 0; i < 3; ++i) m_vertices[i] = Point(record.vertices[i]);
    const Vector4 t0 = m_vertices[1] - m_vertices[0];
    const Vector4 t1 = m_vertices[2] - m_vertices[0];
    const Vector3 n = Cross3(t1, t0);
    m_normal = {n.x, n.y, n.z, 0.0f};
    Normalize3(m_normal, m_normal);
}

float Triangle::Intersect(Vector4& normal, Vector4& point, const Vector4& origin,
                          const Vector4& direction) const {
    // The plane must lie ahead; t = 0 counts as a hit.
    const float t = PlaneDistance(origin, direction);
    if (t < 0.0f) return kMiss;
    return HitAt(t, normal, point, origin, direction);
}

}  // namespace lumbox
