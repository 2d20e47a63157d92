#include "scene/packed_list.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumbox {
namespace {

constexpr float kParallelLimit = -0.00001f;  // as in Triangle::PlaneDistance
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Limits within which the boxes' margin is shown to suffice (see MissesBox).
constexpr double kMaxCoordinate = 0x1p20;  // of a vertex
constexpr double kMaxOrigin = 0x1p11;      // of the origin of a ray that may skip
constexpr double kMaxDirection = 2.0;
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

PreparedRay::PreparedRay(const Vector4& origin_, const Vector4& direction_)
    : origin(origin_), direction(direction_), o{origin_.x, origin_.y, origin_.z},
      d{direction_.x, direction_.y, direction_.z}, inv{0, 0, 0}, tame(true) {
    for (int k = 0; k < 3; ++k) {
        if (!(std::fabs(o[k]) <= kMaxOrigin && std::fabs(d[k]) <= kMaxDirection)) tame = false;
        if (d[k] != 0.0) inv[k] = 1.0 / d[k];
    }
}

void PackedList::Pack(SceneObject* const* objects, std::int32_t count) {
    m_objects = nullptr;
    m_count = 0;
    if (!objects || count <= 0 || count > kCapacity) return;
    for (std::int32_t i = 0; i < count; ++i)
        if (!objects[i] || objects[i]->m_type != kTriangle) return;

    double lo[3] = {kInfinity, kInfinity, kInfinity}, hi[3] = {-kInfinity, -kInfinity, -kInfinity};
    bool all_shaped = true;
    bool shaped[kCapacity];
    for (int i = 0; i < kCapacity; ++i) {
        m_nx[i] = m_ny[i] = m_nz[i] = 0.0;
        m_v0x[i] = m_v0y[i] = m_v0z[i] = 0.0f;
        shaped[i] = false;
        if (i >= count) continue;
        const auto& t = static_cast<const Triangle&>(*objects[i]);
        m_nx[i] = t.m_normal.x, m_ny[i] = t.m_normal.y, m_nz[i] = t.m_normal.z;
        m_v0x[i] = t.m_vertices[0].x, m_v0y[i] = t.m_vertices[0].y, m_v0z[i] = t.m_vertices[0].z;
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
    m_boxed = all_shaped;
    for (int k = 0; k < 3; ++k) m_lo[k] = lo[k] - margin, m_hi[k] = hi[k] + margin;
    m_objects = objects;
    m_count = count;
}

// Every triangle's Triangle::PlaneDistance at once, by the same operations in
// the same order, so with the same bits; a fixed count of independent lanes
// that the compiler may run side by side.
void PackedList::Reach(float (&t)[kCapacity], const PreparedRay& ray) const {
    const float ox = ray.origin.x, oy = ray.origin.y, oz = ray.origin.z;
    for (int i = 0; i < kCapacity; ++i) {
        const float den = float(ray.d[0] * m_nx[i] + ray.d[1] * m_ny[i] + ray.d[2] * m_nz[i]);
        const float xpx = m_v0x[i] - ox, xpy = m_v0y[i] - oy, xpz = m_v0z[i] - oz;
        const float num = float(double(xpx) * m_nx[i] + double(xpy) * m_ny[i] + double(xpz) * m_nz[i]);
        const float q = num / den;
        t[i] = den < kParallelLimit ? q : kMiss;
    }
}

// Why the margin is enough. A triangle's Intersect returns t only when its
// rounded hit point P = origin + direction * t passes the rounded inside test.
// For a triangle with no corner below 11.5 degrees and a unit normal, that
// lets P lie no more than about 2^-13 times the coordinate scale (the larger
// of the vertices' and the origin's) from the triangle: each edge test errs by
// at most 2^-21 |edge| |P - vertex|, which a corner of 11.5 degrees widens at
// most 16 times; P lies off the plane by at most 2^-22 |V0 - origin| however
// grazing the ray, since den and num are formed in double; and P lies within
// 2^-23 (|P| + |origin|) of the exact ray point at t. So P, and the exact ray
// at some t in [from, to), come within the margin, 2^-10 times the scale, of
// the triangle's box, and of the list's. The margin is made for the farthest
// origin that may skip; the slab test's own rounding, in double, is smaller by
// many orders. Untame rays are never skipped, and a NaN fails every test.
bool PackedList::MissesBox(const PreparedRay& ray, double from, double to) const {
    double enter = -kInfinity, leave = kInfinity;
    for (int k = 0; k < 3; ++k) {
        if (ray.d[k] == 0.0) {
            if (ray.o[k] < m_lo[k] || ray.o[k] > m_hi[k]) return true;
            continue;
        }
        const double s1 = (m_lo[k] - ray.o[k]) * ray.inv[k], s2 = (m_hi[k] - ray.o[k]) * ray.inv[k];
        enter = std::max(enter, std::min(s1, s2));
        leave = std::min(leave, std::max(s1, s2));
    }
    return enter > leave || leave < from || enter >= to;
}

// Whether the hit point Intersect would form at t lies outside triangle i's
// grown box, where its inside test must fail.
bool PackedList::OutsideTriangle(int i, const PreparedRay& ray, float t) const {
    const Vector4 p = ray.origin + ray.direction * t;  // as Triangle::HitAt forms it
    const double c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k)
        if (c[k] < m_triLo[k][i] || c[k] > m_triHi[k][i]) return true;
    return false;
}

float PackedList::FindNearest(float best, Vector4& normal, Vector4& point, const SceneObject*& object,
                              const PreparedRay& ray) const {
    if (m_boxed && ray.tame && MissesBox(ray, 0.0, best)) return best;
    float reach[kCapacity];
    Reach(reach, ray);
    Vector4 ntmp, ptmp;
    for (std::int32_t i = 0; i < m_count; ++i) {
        // Intersect returns the reach or the miss value: a reach that cannot
        // be taken needs no inside test.
        const float t = reach[i];
        if (!(t >= 0.0f && t < best)) continue;
        if (ray.tame && OutsideTriangle(i, ray, t)) continue;
        const auto& triangle = static_cast<const Triangle&>(*m_objects[i]);
        const float ttmp = triangle.HitAt(t, ntmp, ptmp, ray.origin, ray.direction);
        if (ttmp >= 0.0f && ttmp < best) {
            best = ttmp;
            normal = ntmp;
            point = ptmp;
            object = m_objects[i];
        }
    }
    return best;
}

bool PackedList::IsOccluded(double lower, double upper, const PreparedRay& ray) const {
    if (m_boxed && ray.tame && MissesBox(ray, lower, upper)) return false;
    float reach[kCapacity];
    Reach(reach, ray);
    Vector4 ntmp, ptmp;
    for (std::int32_t i = 0; i < m_count; ++i) {
        // A reach inside the stretch is at least 0 (the stretch of a negative
        // distance is empty), as HitAt requires.
        const float t = reach[i];
        if (!(t >= lower && t < upper)) continue;
        if (ray.tame && OutsideTriangle(i, ray, t)) continue;
        const auto& triangle = static_cast<const Triangle&>(*m_objects[i]);
        const float d = triangle.HitAt(t, ntmp, ptmp, ray.origin, ray.direction);
        if (d >= lower && d < upper) return true;
    }
    return false;
}

}  // namespace lumbox
