#include "scene/scene_object.h"

#include <cmath>

#include "math/operations.h"

namespace lumbox {
namespace {

Vector4 Point(const float (&p)[3]) { return {p[0], p[1], p[2], 1.0f}; }

bool IsPlusZero(float v) { return v == 0.0f && !std::signbit(v); }

// Whether the specular term is +0 whatever the power function gives: the
// colour is +0 in every channel and the power of a base from +0 to 1 to an
// exponent of 0 or more lies in 0 .. 1, so the product is +0 as it would be
// for k = 0. Most of the scene's materials have no specular colour.
bool SpecularVanishes(const Material& m, float NdotH) {
    return IsPlusZero(m.specular.x) && IsPlusZero(m.specular.y) && IsPlusZero(m.specular.z) &&
           !std::signbit(NdotH) && NdotH <= 1.0f && m.power >= 0.0f;
}

}  // namespace

void SceneObject::InitFromRecord(const ObjectRecord& record) {
    m_type = ObjectType(record.type);
    m_material = record.material;
}

Vector3 SceneObject::Shade(float NdotL, float NdotH) const {
    const Material& m = m_material;
    const float k = SpecularVanishes(m, NdotH) ? 0.0f : float(std::pow(double(NdotH), double(m.power)));
    // Each channel is one expression: evaluated in double, rounded once.
    return {float((double(m.ambient.x) + double(m.diffuse.x) * NdotL) + double(m.specular.x) * k),
            float((double(m.ambient.y) + double(m.diffuse.y) * NdotL) + double(m.specular.y) * k),
            float((double(m.ambient.z) + double(m.diffuse.z) * NdotL) + double(m.specular.z) * k)};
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
