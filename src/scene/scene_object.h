#pragma once

#include "math/vector.h"
#include "scene/material.h"
#include "scene/object_record.h"

namespace lumbox {

// Distance every Intersect returns when the ray misses.
constexpr float kMiss = -10000.0f;

// Base of the two kinds of traceable object. There is no virtual dispatch:
// code that needs the kind switches on m_type.
class SceneObject {
public:
    ObjectType m_type;
    Material m_material;

    // Copies the type and the 13 material floats unchanged.
    void InitFromRecord(const ObjectRecord& record);

    // Blinn-Phong: ambient + diffuse * NdotL + specular * NdotH^power.
    // Both factors must be 0 or more; the caller clamps them.
    Vector3 Shade(float NdotL, float NdotH) const;
};

class Sphere : public SceneObject {
public:
    Vector4 m_centre;  // w is 1 so that a normal's w comes out 0
    float m_radius2;

    void InitFromRecord(const ObjectRecord& record);

    // direction must be of unit length in x, y, z. Returns the distance of the
    // first surface point at or beyond the origin, or kMiss. A ray starting
    // inside hits the far wall; the normal always points away from the centre.
    float Intersect(Vector4& normal, Vector4& point, const Vector4& origin,
                    const Vector4& direction) const;
};

class Triangle : public SceneObject {
public:
    Vector4 m_vertices[3];  // w = 1
    Vector4 m_normal;       // unit front-face normal, w = 0; zero if degenerate

    void InitFromRecord(const ObjectRecord& record);

    // One-sided: only rays travelling against m_normal can hit. point and
    // normal may be written even when the result is kMiss.
    float Intersect(Vector4& normal, Vector4& point, const Vector4& origin,
                    const Vector4& direction) const;
};

}  // namespace lumbox
