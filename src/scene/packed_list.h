#pragma once

#include <cstdint>

#include "math/vector.h"
#include "scene/scene_object.h"

namespace lumbox {

// A ray made ready for the queries of several lists.
struct PreparedRay {
    PreparedRay(const Vector4& origin, const Vector4& direction);

    Vector4 origin;
    Vector4 direction;
    double o[3], d[3];  // both widened
    double inv[3];      // 1 / d, where d is not 0
    bool tame;          // within the limits that the packed boxes' margin covers
};

// A small list of triangles packed by Build for its two queries. Every answer
// is still decided by the operations of Triangle::Intersect; the packing only
// skips triangles, or the whole list, where they provably cannot give a hit
// the query takes.
class PackedList {
public:
    static constexpr int kCapacity = 16;

    // Packs the objects when they are all triangles and at most kCapacity;
    // otherwise describes nothing.
    void Pack(SceneObject* const* objects, std::int32_t count);

    // False for a list filled or changed by hand since Build.
    bool Describes(SceneObject* const* objects, std::int32_t count) const {
        return m_objects && m_objects == objects && m_count == count;
    }

    float FindNearest(float best, Vector4& normal, Vector4& point, const SceneObject*& object,
                      const PreparedRay& ray) const;
    bool IsOccluded(double lower, double upper, const PreparedRay& ray) const;

private:
    void Reach(float (&t)[kCapacity], const PreparedRay& ray) const;
    bool MissesBox(const PreparedRay& ray, double from, double to) const;
    bool OutsideTriangle(int i, const PreparedRay& ray, float t) const;

    SceneObject* const* m_objects = nullptr;
    std::int32_t m_count = 0;

    // The box of all vertices and the box of each triangle, grown by the
    // margin; a triangle whose box is not proven gets an infinite one.
    bool m_boxed = false;
    double m_lo[3] = {0, 0, 0}, m_hi[3] = {0, 0, 0};
    double m_triLo[3][kCapacity], m_triHi[3][kCapacity];

    // Each triangle's normal widened to double (exactly) and its V0; unused
    // slots have a zero normal, which no ray meets.
    double m_nx[kCapacity], m_ny[kCapacity], m_nz[kCapacity];
    float m_v0x[kCapacity], m_v0y[kCapacity], m_v0z[kCapacity];
};

}  // namespace lumbox
