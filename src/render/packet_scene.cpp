#include "render/packet_scene.h"

#include <cmath>

namespace lumbox::packet {

bool PacketScene::Build(const Scene& scene) {
    m_count = 0;
    m_spheres = 0;
    m_lightSide = 0;
    // The packets know the lists only.
    if (scene.mesh) return false;
    const SceneLists& lists = scene.lists;
    const Vector4& light = scene.light.position;
    int total = 0;
    for (int l = 0; l < lists.Count(); ++l) {
        total += lists[l].m_count;
        for (int j = 0; j < lists[l].m_count; ++j) {
            const std::int32_t type = lists[l].m_objects[j]->m_type;
            if (type != kSphere && type != kTriangle) return false;
        }
    }
    if (total > kMaxObjects) return false;

    int i = 0;
    for (int l = 0; l < lists.Count(); ++l) {
        const ObjectList& list = lists[l];
        const bool packed = list.m_packed.Describes(list.m_objects, list.m_count);
        for (int j = 0; j < list.m_count; ++j, ++i) {
            const SceneObject* object = list.m_objects[j];
            m_objects[i] = object;
            m_isSphere[i] = object->m_type == kSphere;
            m_proven[i] = false;
            m_margin[i] = 0.0;
            for (int k = 0; k < 3; ++k) {
                m_lo[k][i] = -INFINITY, m_hi[k][i] = INFINITY;
                m_n[k][i] = m_c[k][i] = 0.0f;
                for (int e = 0; e < 3; ++e) m_v[e][k][i] = m_e[e][k][i] = 0.0f;
            }
            m_r2[i] = 0.0f;
            if (m_isSphere[i]) {
                const auto& sphere = static_cast<const Sphere&>(*object);
                m_spheres |= std::uint64_t{1} << i;
                m_c[0][i] = sphere.m_centre.x, m_c[1][i] = sphere.m_centre.y, m_c[2][i] = sphere.m_centre.z;
                m_r2[i] = sphere.m_radius2;
                continue;
            }
            const auto& triangle = static_cast<const Triangle&>(*object);
            for (int e = 0; e < 3; ++e) {
                const Vector4& a = triangle.m_vertices[e];
                const Xyz<float> edge = triangle.Edge(e);
                m_v[e][0][i] = a.x, m_v[e][1][i] = a.y, m_v[e][2][i] = a.z;
                m_e[e][0][i] = edge.x, m_e[e][1][i] = edge.y, m_e[e][2][i] = edge.z;
            }
            m_n[0][i] = triangle.m_normal.x, m_n[1][i] = triangle.m_normal.y, m_n[2][i] = triangle.m_normal.z;
            if (!packed) continue;
            double lo[3], hi[3];
            list.m_packed.GrownBox(j, lo, hi);
            m_proven[i] = std::isfinite(lo[0]);
            if (!m_proven[i]) continue;
            m_margin[i] = list.m_packed.Margin();
            for (int k = 0; k < 3; ++k) m_lo[k][i] = lo[k], m_hi[k][i] = hi[k];
            if (LightInFront(i, light)) m_lightSide |= std::uint64_t{1} << i;
        }
    }
    m_count = total;

    for (int g = 0; g < kGroups; ++g) {
        for (int l = 0; l < 4; ++l) {
            const int j = 4 * g + l;
            const bool used = j < total && m_proven[j];
            double dot = 0.0;
            for (int k = 0; k < 3; ++k) {
                m_boxLo[k][g][l] = used ? m_lo[k][j] : -INFINITY;
                m_boxHi[k][g][l] = used ? m_hi[k][j] : INFINITY;
                m_wideN[k][g][l] = used ? m_n[k][j] : 0.0;
                dot += used ? double(m_v[0][k][j]) * m_n[k][j] : 0.0;
            }
            m_v0DotN[g][l] = dot;
            m_behind[g][l] = used ? 0x1p-8 * m_margin[j] : INFINITY;
        }
    }
    for (int j = 0; j < total; ++j) {
        const Material& m = m_objects[j]->m_material;
        const Vector4* colours[3] = {&m.ambient, &m.diffuse, &m.specular};
        float(*to[3])[kMaxObjects] = {m_ambient, m_diffuse, m_specular};
        for (int c = 0; c < 3; ++c) {
            to[c][0][j] = colours[c]->x, to[c][1][j] = colours[c]->y, to[c][2][j] = colours[c]->z;
        }
        m_power[j] = m.power;
        m_plain[j] = shading::PlainSpecular(m);
    }
    return true;
}

// Why a triangle with the light well in front of its plane shadows nothing.
// Shading casts its shadow ray from a tame point p along l = Normalize3(L - p)
// and asks for hits at t < 0.99 d, d = Length3(L - p). A hit needs a ray
// against the normal (den < -0.00001, so l.N < 0 exactly) and puts the exact
// ray point at t within the margin of the plane (see MissesBox in
// packet_trace.h). Along the ray the height over the plane only falls, so the
// point p + d l lies at most the margin in front of it; and p + d l is within
// 2^-20 |L - p| of L (L - p, its length and l are each rounded once or twice
// by 2^-24). So a light more than twice the margin plus 2^-18 of the largest
// |L - p| in front of the plane rules out every such hit.
bool PacketScene::LightInFront(int i, const Vector4& light) const {
    const double reach =
        PreparedRay::kMaxOrigin + std::fmax(std::fabs(light.x), std::fmax(std::fabs(light.y), std::fabs(light.z)));
    const double height = (double(light.x) - m_v[0][0][i]) * m_n[0][i] + (double(light.y) - m_v[0][1][i]) * m_n[1][i] +
                          (double(light.z) - m_v[0][2][i]) * m_n[2][i];
    return height > 2.0 * m_margin[i] + 0x1p-18 * 2.0 * reach;
}

}  // namespace lumbox::packet
