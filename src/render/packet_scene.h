#pragma once

#include <cstdint>

#include "math/vector.h"
#include "scene/object_list.h"
#include "scene/packed_list.h"
#include "scene/scene_object.h"

namespace lumbox::packet {

// The objects of several lists in query order, laid out for tracing four
// rays at once, with what the candidate tests need of each. Read-only after
// Build; holds pointers into the lists, which must outlive it unchanged.
struct PacketScene {
    static constexpr int kMaxObjects = 64;  // one bit each in a candidate mask

    // Fills the scene from lists[0 .. count) in that order, for shading lit
    // from light. False, leaving an empty scene, when they hold more than
    // kMaxObjects objects.
    bool Build(const ObjectList* const* lists, int count, const Vector4& light);

    int m_count = 0;
    const SceneObject* m_objects[kMaxObjects];
    bool m_isSphere[kMaxObjects];
    std::uint64_t m_spheres = 0;  // one bit per sphere

    // Triangles: the vertices, the edge vectors b - a of the edges (V0, V1),
    // (V1, V2), (V2, V0) as HitAt forms them, and the normal.
    float m_v[3][3][kMaxObjects];  // [vertex][axis][object]
    float m_e[3][3][kMaxObjects];  // [edge][axis][object]
    float m_n[3][kMaxObjects];
    // Spheres: the centre and the squared radius.
    float m_c[3][kMaxObjects];
    float m_r2[kMaxObjects];

    // A triangle's box grown by m_margin[i] (unbounded where not proven), as
    // its list packed it; spheres are never skipped.
    double m_lo[3][kMaxObjects], m_hi[3][kMaxObjects];
    double m_margin[kMaxObjects];
    bool m_proven[kMaxObjects];
    // Triangles that cannot shadow any point from the light (LightInFront).
    std::uint64_t m_lightSide = 0;

private:
    bool LightInFront(int i, const Vector4& light) const;
};

}  // namespace lumbox::packet
