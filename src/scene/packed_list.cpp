#include "scene/packed_list.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "math/hot_clones.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// The helpers of the two queries run for every ray and list; inlined, their
// calls and spills go.
#define LUMBOX_HOT_INLINE inline __attribute__((always_inline))

namespace lumbox {
namespace {

constexpr float kParallelLimit = -0.00001f;  // as in Triangle::PlaneDistance
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Limits within which the boxes' margin is shown to suffice (see MissesBox).
constexpr double kMaxCoordinate = 0x1p20;  // of a vertex
constexpr double kMaxOrigin = PreparedRay::kMaxOrigin;
constexpr double kMinEdge = 0x1p-8;
constexpr double kMaxCosine = 0.98;  // every corner wider than about 11.5 degrees
constexpr double kMarginFactor = 0x1p-10;

// The least float at or above v: for a float t, t >= v exactly when
// t >= UpToFloat(v), and t < v exactly when t < UpToFloat(v). NaN stays NaN.
float UpToFloat(double v) {
    const float f = float(v);
    return double(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

// The greatest float at or below v.
float DownToFloat(double v) {
    const float f = float(v);
    return double(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

// One bit per lane of a comparison's result, lane 0 lowest.
unsigned LaneBits(const Ints4& mask) {
#if defined(__SSE__)
    return unsigned(_mm_movemask_ps(reinterpret_cast<__m128>(mask)));
#else
    return unsigned(mask[0] & 1) | unsigned(mask[1] & 2) | unsigned(mask[2] & 4) | unsigned(mask[3] & 8);
#endif
}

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
    m_margin = margin;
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

// Every triangle's Triangle::PlaneDistance at once, four lanes at a time, by
// the same operations in the same order, so with the same bits. A lane whose
// den fails the parallel test holds the miss value there, which lies in no
// stretch a query accepts; here it is simply not marked.
LUMBOX_HOT_INLINE void PackedList::Reach(Reaches& r, const PreparedRay& ray, float from, float to) const {
    r.within = 0;
    for (int g = 0; g < m_groups; ++g) {
        const Doubles4 den_wide = ray.dx4 * m_nx[g] + ray.dy4 * m_ny[g] + ray.dz4 * m_nz[g];
        const Doubles4 xpx = __builtin_convertvector(m_v0x[g] - ray.ox4, Doubles4);
        const Doubles4 xpy = __builtin_convertvector(m_v0y[g] - ray.oy4, Doubles4);
        const Doubles4 xpz = __builtin_convertvector(m_v0z[g] - ray.oz4, Doubles4);
        const Doubles4 num = xpx * m_nx[g] + xpy * m_ny[g] + xpz * m_nz[g];
        const Floats4 den = __builtin_convertvector(den_wide, Floats4);
        r.t[g] = __builtin_convertvector(num, Floats4) / den;
        const Ints4 within = (den < kParallelLimit) & (r.t[g] >= from) & (r.t[g] < to);
        r.within |= LaneBits(within) << (4 * g);
    }
}

// Whether the hit point Intersect would form at t lies outside triangle i's
// grown box, where its inside test must fail.
LUMBOX_HOT_INLINE bool PackedList::OutsideTriangle(int i, const PreparedRay& ray, float t) const {
    // As Triangle::HitAt forms it, lane by lane; the fourth lane is 0 or NaN,
    // which no unbounded lane rejects.
    const Floats4 p = ray.o4 + ray.dir4 * t;
    return LaneBits((p < m_triLo4[i]) | (p > m_triHi4[i])) != 0;
}

LUMBOX_HOT_CLONES float PackedList::FindNearestBody(float best, Vector4& normal, Vector4& point,
                                                   const SceneObject*& object, const PreparedRay& ray) const {
    Reaches reach;
    Reach(reach, ray, 0.0f, best);
    Vector4 ntmp, ptmp;
    // Intersect returns this distance or the miss value: a distance that
    // cannot be taken needs no inside test. best only shrinks, so the
    // triangles marked at the start include every one that can still be
    // taken. They are visited in list order, lowest bit first.
    for (unsigned marked = reach.within; marked; marked &= marked - 1) {
        const unsigned i = unsigned(__builtin_ctz(marked));
        const float t = reach.t[i / 4][i % 4];
        if (!(t < best)) continue;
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

LUMBOX_HOT_CLONES bool PackedList::IsOccludedBody(double lower, double upper, const PreparedRay& ray) const {
    Reaches reach;
    Reach(reach, ray, UpToFloat(lower), UpToFloat(upper));
    Vector4 ntmp, ptmp;
    // A distance inside the stretch is at least 0 (the stretch of a negative
    // distance is empty), as HitAt requires.
    for (unsigned marked = reach.within; marked; marked &= marked - 1) {
        const unsigned i = unsigned(__builtin_ctz(marked));
        const float t = reach.t[i / 4][i % 4];
        if (ray.tame && OutsideTriangle(i, ray, t)) continue;
        const auto& triangle = static_cast<const Triangle&>(*m_objects[i]);
        const float d = triangle.HitAt(t, ntmp, ptmp, ray.origin, ray.direction);
        if (d >= lower && d < upper) return true;
    }
    return false;
}

float PackedList::FindNearestFast(float best, Vector4& normal, Vector4& point, const SceneObject*& object,
                                  const PreparedRay& ray) const {
    return FindNearestBody(best, normal, point, object, ray);
}

bool PackedList::IsOccludedFast(double lower, double upper, const PreparedRay& ray) const {
    return IsOccludedBody(lower, upper, ray);
}

}  // namespace lumbox
