#pragma once

#include <cstdint>

#include "math/vector.h"
#include "render/packet_lanes.h"
#include "scene/object_list.h"
#include "scene/light.h"
#include "scene/packed_list.h"
#include "scene/scene.h"
#include "scene/scene_object.h"

namespace lumbox::packet {

// The objects of a scene's lists in query order, laid out for tracing four
// rays at once, with what the candidate tests need of each. Read-only after
// Build; holds pointers into the lists, which must outlive it unchanged.
struct PacketScene {
    static constexpr int kMaxObjects = 64;  // one bit each in a candidate mask

    // Fills the scene from the scene's lists in their order, for shading lit
    // from its light. False, leaving an empty scene, when they hold more than
    // kMaxObjects objects or an object of a kind other than sphere and
    // triangle, which the packets do not trace.
    bool Build(const Scene& scene);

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

    // The same, four objects a group, for the candidate tests: the boxes
    // (unbounded for spheres, unproven triangles and unused slots), the
    // normal widened, V0 . N in double, and the least height behind the
    // plane that excludes the triangle (infinite where nothing may be).
    static constexpr int kGroups = kMaxObjects / 4;
    Doubles4 m_boxLo[3][kGroups], m_boxHi[3][kGroups];
    Doubles4 m_wideN[3][kGroups];
    Doubles4 m_v0DotN[kGroups];
    Doubles4 m_behind[kGroups];

    // Materials, and shading::PlainSpecular of each.
    float m_ambient[3][kMaxObjects], m_diffuse[3][kMaxObjects], m_specular[3][kMaxObjects];
    float m_power[kMaxObjects];
    bool m_plain[kMaxObjects];

private:
    bool LightInFront(int i, const Vector4& light) const;
};

// What shading needs besides the objects: the scene's light, background and
// far limit, and the eye (for the half vector).
struct Lighting {
    Light light;
    Vector3 eye;
    Vector3 background;
    float farLimit;
};

// The scene's lighting as seen from eye.
inline Lighting LightingOf(const Scene& scene, const Vector3& eye) {
    return {scene.light, eye, scene.background, scene.farLimit};
}

}  // namespace lumbox::packet
