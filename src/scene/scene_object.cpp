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
    const Vector4 t0 = m_vertices[1] - m_vertices[0];
    const Vector4 t1 = m_vertices[2] - m_vertices[0];
    const Vector3 n = Cross3(t1, t0);
    m_normal = {n.x, n.y, n.z, 0.0f};
    Normalize3(m_normal, m_normal);
}

}  // namespace lumbox
