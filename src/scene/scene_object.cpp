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
    const Xyz<float> n = TriangleNormalOfCorners<float>({v[0].x, v[0].y, v[0].z}, {v[1].x, v[1].y, v[1].z},
                                                        {v[2].x, v[2].y, v[2].z});
    return {n.x, n.y, n.z, 0.0f};
}

}  // namespace lumbox
