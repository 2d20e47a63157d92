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

void Triangle::InitFromRecord(const ObjectRecord& record) {
    SceneObject::InitFromRecord(record);
    for (int i = 0; i < 3; ++i) m_vertices[i] = Point(record.vertices[i]);
    m_normal = TriangleNormalOf(m_vertices);
}

Vector4 TriangleNormalOf(const Vector4 (&v)[3]) {
    const Vector4 t0 = v[1] - v[0];
    const Vector4 t1 = v[2] - v[0];
    const Vector3 n = Cross3(t1, t0);
    Vector4 normal{n.x, n.y, n.z, 0.0f};
    Normalize3(normal, normal);
    return normal;
}

}  // namespace lumbox
