#include "scene/packed_list.h"

#include <algorithm>
#include <cmath>
#include <limits>


namespace lumbox {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Limits within which the boxes' margin is shown to suffice (see MissesBox).
constexpr double kMaxCoordinate = 0x1p20;  // of a vertex
constexpr double kMaxOrigin = PreparedRay::kMaxOrigin;
constexpr double kMinEdge = 0x1p-8;
constexpr double kMaxCosine = 0.98;  // every corner wider than about 11.5 degrees
constexpr double kMarginFactor = 0x1p-10;

double Length(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

bool Moderate(float c) { return std::fabs(c) <= kMaxCoordinate; }  // false for NaN

// Finite, of moderate size, with a unit normal and no needle-thin corner.
bool WellShaped(const Triangle& t) {
    for (const Vector4& v : t.m_vertices)
        if (!(Moderate(v.x) && Moderate(v.y) && Moderate(v.z))) return false;
    const Vector4& n = t.m_normal;
    const double n2 = double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z;
    if (!(std::fabs(n2 - 1.0) <= 0x1p-20)) return false;
    for (int k = 0; k < 3; ++k) {
        const Vector4& a = t.m_vertices[k];
        const Vector4& b = t.m_vertices[(k + 1) % 3];
        const Vector4& c = t.m_vertices[(k + 2) % 3];
        const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
        const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
        const double lu = Length(ux, uy, uz), lv = Length(vx, vy, vz);
        if (!(lu >= kMinEdge && lv >= kMinEdge)) return false;
        if (!(ux * vx + uy * vy + uz * vz <= kMaxCosine * lu * lv)) return false;
    }
    return true;
}

}  // namespace

void PackedList::Pack(SceneObject* const* objects, std::int32_t count) {
    m_objects = nullptr;
    m_count = 0;
    if (!objects || count <= 0 || count > kCapacity) return;
    for (std::int32_t i = 0; i < count; ++i)
        if (!objects[i] || objects[i]->m_type != kTriangle) return;

    double lo[3] = {kInfinity, kInfinity, kInfinity}, hi[3] = {-kInfinity, -kInfinity, -kInfinity};
    bool all_shaped = true;
    bool shaped[kCapacity];
    for (int g = 0; g < kGroups; ++g) {
        m_nx[g] = m_ny[g] = m_nz[g] = Doubles4{};
        m_v0x[g] = m_v0y[g] = m_v0z[g] = Floats4{};
    }
    for (int i = 0; i < kCapacity; ++i) {
        shaped[i] = false;
        if (i >= count) continue;
        const auto& t = static_cast<const Triangle&>(*objects[i]);
        const int g = i / 4, l = i % 4;
        m_nx[g][l] = t.m_normal.x, m_ny[g][l] = t.m_normal.y, m_nz[g][l] = t.m_normal.z;
        m_v0x[g][l] = t.m_vertices[0].x, m_v0y[g][l] = t.m_vertices[0].y, m_v0z[g][l] = t.m_vertices[0].z;
        shaped[i] = WellShaped(t);
        all_shaped = all_shaped && shaped[i];
        for (int k = 0; k < 3; ++k) {
            m_triLo[k][i] = kInfinity, m_triHi[k][i] = -kInfinity;
            for (const Vector4& v : t.m_vertices) {
                const double c = k == 0 ? v.x : k == 1 ? v.y : v.z;
                m_triLo[k][i] = std::min(m_triLo[k][i], c), m_triHi[k][i] = std::max(m_triHi[k][i], c);
            }
        }
    }

    // One margin for the whole list, from its largest coordinate. Only the
    // boxes of well-shaped triangles are proven; the others never skip.
    double scale = 0.0;
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k)
            if (shaped[i]) scale = std::max({scale, std::fabs(m_triLo[k][i]), std::fabs(m_triHi[k][i])});
    const double margin = kMarginFactor * (scale + kMaxOrigin);
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], m_triLo[k][i]), hi[k] = std::max(hi[k], m_triHi[k][i]);
            m_triLo[k][i] = shaped[i] ? m_triLo[k][i] - margin : -kInfinity;
            m_triHi[k][i] = shaped[i] ? m_triHi[k][i] + margin : kInfinity;
        }
    }
    // For a float c, c < lo exactly when c < UpToFloat(lo), and c > hi
    // exactly when c > DownToFloat(hi).
    const float inf = std::numeric_limits<float>::infinity();
    for (int i = 0; i < kCapacity; ++i) {
        const bool used = i < count;
        m_triLo4[i] = Floats4{used ? UpToFloat(m_triLo[0][i]) : -inf, used ? UpToFloat(m_triLo[1][i]) : -inf,
                              used ? UpToFloat(m_triLo[2][i]) : -inf, -inf};
        m_triHi4[i] = Floats4{used ? DownToFloat(m_triHi[0][i]) : inf, used ? DownToFloat(m_triHi[1][i]) : inf,
                              used ? DownToFloat(m_triHi[2][i]) : inf, inf};
    }
    m_boxed = all_shaped;
    // Rounded outwards to float, the boxes only grow.
    m_lo = Floats4{DownToFloat(lo[0] - margin), DownToFloat(lo[1] - margin), DownToFloat(lo[2] - margin), -inf};
    m_hi = Floats4{UpToFloat(hi[0] + margin), UpToFloat(hi[1] + margin), UpToFloat(hi[2] + margin), inf};
    m_objects = objects;
    m_count = count;
    m_groups = (count + 3) / 4;
}

}  // namespace lumbox
