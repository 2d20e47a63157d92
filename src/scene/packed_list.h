#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "math/hot_clones.h"
#include "math/lanes.h"
#include "math/vector.h"
#include "scene/scene_object.h"

namespace lumbox {

// A ray made ready for the queries of several lists.
struct PreparedRay {
    PreparedRay(const Vector4& origin, const Vector4& direction);

    Vector4 origin;
    Vector4 direction;
    double d[3];             // the direction widened
    Doubles4 dx4, dy4, dz4;  // each component of d in four lanes
    Floats4 ox4, oy4, oz4;   // each component of the origin in four lanes
    Floats4 o4;              // x, y, z of the origin, then 0
    Floats4 dir4;            // x, y, z of the direction, then 0
    Floats4 inv4;            // 1 / d per axis in float (infinite where d is 0), then 1
    bool tame;               // within the limits that the packed boxes' margin covers

    static constexpr double kMaxOrigin = 0x1p11;  // of the origin of a ray that may skip
    static constexpr double kMaxDirection = 2.0;
};

// The queries and everything they call are defined in this header, so that
// they are compiled into the shading that calls them.
LUMBOX_FORCE_INLINE PreparedRay::PreparedRay(const Vector4& origin_, const Vector4& direction_)
    : origin(origin_), direction(direction_), d{direction_.x, direction_.y, direction_.z},
      dx4(Splat(d[0])), dy4(Splat(d[1])), dz4(Splat(d[2])), ox4(Splat(origin_.x)), oy4(Splat(origin_.y)),
      oz4(Splat(origin_.z)), o4{origin_.x, origin_.y, origin_.z, 0.0f},
      dir4{direction_.x, direction_.y, direction_.z, 0.0f},
      inv4{Floats4{1, 1, 1, 1} / Floats4{direction_.x, direction_.y, direction_.z, 1}} {
    // All lanes at once; a NaN fails its comparison and makes the ray untame.
    // The limits are floats exactly, so comparing floats gives the answer
    // comparing their doubles would.
    const Ints4 small = (AbsLanes(o4) <= float(kMaxOrigin)) & (AbsLanes(dir4) <= float(kMaxDirection));
    tame = small[0] & small[1] & small[2];
}

// A small list of triangles packed by Build for its two queries. Every answer
// is still decided by the operations of Triangle::Intersect; the packing only
// skips triangles, or the whole list, where they provably cannot give a hit
// the query takes.
class PackedList {
public:
    static constexpr int kCapacity = 16;
    static constexpr int kGroups = kCapacity / 4;

    // Packs the objects when they are all triangles and at most kCapacity;
    // otherwise describes nothing.
    void Pack(SceneObject* const* objects, std::int32_t count);

    // False when the list's array or count is no longer the one packed, as
    // for a list filled by hand or given another array since Build. The
    // objects themselves are not watched: the packed planes and boxes are
    // copies, so editing or replacing an object of a built list would leave
    // them stale. A built list's objects stay as Build made them; to change
    // them, Build again.
    bool Describes(SceneObject* const* objects, std::int32_t count) const {
        return m_objects && m_objects == objects && m_count == count;
    }

    float FindNearest(float best, Vector4& normal, Vector4& point, const SceneObject*& object,
                      const PreparedRay& ray) const;
    bool IsOccluded(double lower, double upper, const PreparedRay& ray) const;

    // Triangle i's box grown by Margin(), within which the exact point of a
    // tame ray lies at any distance Triangle::Intersect returns (see
    // MissesBox); unbounded for a triangle whose box is not proven. Only for
    // a list that Describes its objects.
    void GrownBox(int i, double lo[3], double hi[3]) const {
        for (int k = 0; k < 3; ++k) lo[k] = m_triLo[k][i], hi[k] = m_triHi[k][i];
    }
    double Margin() const { return m_margin; }

private:
    // Triangle::PlaneDistance of every triangle, and which of them lie in
    // [from, to): only those can give a hit the query takes.
    struct Reaches {
        Floats4 t[kGroups];
        unsigned within;  // bit i set when triangle i's distance lies in [from, to)
    };
    // The least float at or above v: for a float t, t >= v exactly when
    // t >= UpToFloat(v), and t < v exactly when t < UpToFloat(v). NaN stays NaN.
    static float UpToFloat(double v) {
        const float f = float(v);
        return double(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
    }
    // The greatest float at or below v.
    static float DownToFloat(double v) {
        const float f = float(v);
        return double(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
    }
    void Reach(Reaches& r, const PreparedRay& ray, float from, float to) const;
    bool MissesBox(const PreparedRay& ray, double from, double to) const;
    bool OutsideTriangle(int i, const PreparedRay& ray, float t) const;

    SceneObject* const* m_objects = nullptr;
    std::int32_t m_count = 0;
    int m_groups = 0;  // groups of four lanes in use

    // The box of all vertices and the box of each triangle, grown by the
    // margin; a triangle whose box is not proven gets an infinite one.
    bool m_boxed = false;
    double m_margin = 0.0;
    Floats4 m_lo{}, m_hi{};  // x, y, z rounded outwards, then an unbounded fourth lane
    double m_triLo[3][kCapacity], m_triHi[3][kCapacity];
    // The same per-triangle boxes as floats, x, y, z then an unbounded lane,
    // rounded so that a float compares with them as with the doubles.
    Floats4 m_triLo4[kCapacity], m_triHi4[kCapacity];

    // Each triangle's normal widened to double (exactly) and its V0; unused
    // slots have a zero normal, which no ray meets.
    Doubles4 m_nx[kGroups], m_ny[kGroups], m_nz[kGroups];
    Floats4 m_v0x[kGroups], m_v0y[kGroups], m_v0z[kGroups];
};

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
// origin that may skip. The slab test's own rounding is far smaller. It runs
// in float on a box rounded outwards: the reciprocal of the direction, the
// face's offset from the origin and their product are each rounded once,
// which is as if the face moved by at most 3 * 2^-24 of its distance from the
// origin, that is by under 2^-22 (scale + kMaxOrigin + margin) for a tame
// ray: a few thousandths of the margin, which is 2^-10 (scale + kMaxOrigin),
// beyond the 2^-13 the hit point needs. Rounding keeps the order of values,
// and a product that overflows to infinity lies beyond every float distance.
// Untame rays are never skipped, and a NaN fails every test.
LUMBOX_FORCE_INLINE bool PackedList::MissesBox(const PreparedRay& ray, double from, double to) const {
    // The stretch of the ray within each slab, all axes at once. Where the
    // direction is 0 the slab gives no bound or an empty one, or a NaN when
    // the origin lies on its face; a NaN drops that axis's bound or fails the
    // tests below, so it never makes the list skip.
    const Floats4 s1 = (m_lo - ray.o4) * ray.inv4;
    const Floats4 s2 = (m_hi - ray.o4) * ray.inv4;
    const Floats4 near = s1 < s2 ? s1 : s2;
    const Floats4 far = s1 < s2 ? s2 : s1;
    const double enter = MaxOfLanes(near);
    const double leave = MinOfLanes(far);
    return enter > leave || leave < from || enter >= to;
}

// Every triangle's Triangle::PlaneDistance at once, four lanes at a time,
// from the same template, so with the same bits. A lane whose den fails the
// parallel test holds the miss value there, which lies in no stretch a query
// accepts; here it is simply not marked.
LUMBOX_FORCE_INLINE void PackedList::Reach(Reaches& r, const PreparedRay& ray, float from, float to) const {
    r.within = 0;
    for (int g = 0; g < m_groups; ++g) {
        Floats4 den;
        r.t[g] = PlaneDistanceOf<Floats4, Doubles4>({ray.dx4, ray.dy4, ray.dz4}, {ray.ox4, ray.oy4, ray.oz4},
                                                    {m_nx[g], m_ny[g], m_nz[g]}, {m_v0x[g], m_v0y[g], m_v0z[g]}, den);
        const Ints4 within = (den < kParallelLimit) & (r.t[g] >= from) & (r.t[g] < to);
        r.within |= LaneBits(within) << (4 * g);
    }
}

// Whether the hit point Intersect would form at t lies outside triangle i's
// grown box, where its inside test must fail.
LUMBOX_FORCE_INLINE bool PackedList::OutsideTriangle(int i, const PreparedRay& ray, float t) const {
    // As Triangle::HitAt forms it, lane by lane; the fourth lane is 0 or NaN,
    // which no unbounded lane rejects.
    const Floats4 p = ray.o4 + ray.dir4 * t;
    return LaneBits((p < m_triLo4[i]) | (p > m_triHi4[i])) != 0;
}

LUMBOX_FORCE_INLINE float PackedList::FindNearest(float best, Vector4& normal, Vector4& point,
                                                  const SceneObject*& object, const PreparedRay& ray) const {
    // The box test comes first: most rays pass most lists' boxes by.
    if (m_boxed && ray.tame && MissesBox(ray, 0.0, best)) return best;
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
        KeepIfNearer(ttmp, ntmp, ptmp, m_objects[i], best, normal, point, object);
    }
    return best;
}

LUMBOX_FORCE_INLINE bool PackedList::IsOccluded(double lower, double upper, const PreparedRay& ray) const {
    if (m_boxed && ray.tame && MissesBox(ray, lower, upper)) return false;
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

}  // namespace lumbox
