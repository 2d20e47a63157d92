#pragma once

#include <cmath>
#include <cstdint>

#include "math/vector.h"
#include "scene/scene_object.h"

namespace lumbox {

// Four lanes of plain IEEE arithmetic side by side (a GCC and Clang
// extension): each lane gives the bits the same scalar expression gives.
using Doubles4 = double __attribute__((vector_size(32)));
using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = int __attribute__((vector_size(16)));

inline Floats4 AbsLanes(const Floats4& v) { return v < 0.0f ? -v : v; }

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

// Defined here so that it is compiled into the queries' callers.
inline PreparedRay::PreparedRay(const Vector4& origin_, const Vector4& direction_)
    : origin(origin_), direction(direction_), d{direction_.x, direction_.y, direction_.z},
      dx4{d[0], d[0], d[0], d[0]}, dy4{d[1], d[1], d[1], d[1]}, dz4{d[2], d[2], d[2], d[2]},
      ox4{origin_.x, origin_.x, origin_.x, origin_.x}, oy4{origin_.y, origin_.y, origin_.y, origin_.y},
      oz4{origin_.z, origin_.z, origin_.z, origin_.z}, o4{origin_.x, origin_.y, origin_.z, 0.0f},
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

private:
    // Triangle::PlaneDistance of every triangle, and which of them lie in
    // [from, to): only those can give a hit the query takes.
    struct Reaches {
        Floats4 t[kGroups];
        unsigned within;  // bit i set when triangle i's distance lies in [from, to)
    };
    // The two queries after the box test. Each calls its body, which is
    // compiled for more than one instruction set and called only from its own
    // file, where it is defined before its first use as that requires.
    float FindNearestFast(float best, Vector4& normal, Vector4& point, const SceneObject*& object,
                          const PreparedRay& ray) const;
    bool IsOccludedFast(double lower, double upper, const PreparedRay& ray) const;
    float FindNearestBody(float best, Vector4& normal, Vector4& point, const SceneObject*& object,
                          const PreparedRay& ray) const;
    bool IsOccludedBody(double lower, double upper, const PreparedRay& ray) const;
    void Reach(Reaches& r, const PreparedRay& ray, float from, float to) const;
    bool MissesBox(const PreparedRay& ray, double from, double to) const;
    bool OutsideTriangle(int i, const PreparedRay& ray, float t) const;

    SceneObject* const* m_objects = nullptr;
    std::int32_t m_count = 0;
    int m_groups = 0;  // groups of four lanes in use

    // The box of all vertices and the box of each triangle, grown by the
    // margin; a triangle whose box is not proven gets an infinite one.
    bool m_boxed = false;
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

// The box test is defined here, so that it is compiled into the callers.
namespace packed_detail {

// The largest and the smallest lane, by halves. A NaN lane either drops out
// or makes the result NaN.
inline float MaxOfLanes(const Floats4& v) {
    const Floats4 h = __builtin_shufflevector(v, v, 2, 3, 0, 1);
    const Floats4 m = v < h ? h : v;
    const Floats4 q = __builtin_shufflevector(m, m, 1, 0, 3, 2);
    return (m < q ? q : m)[0];
}

inline float MinOfLanes(const Floats4& v) {
    const Floats4 h = __builtin_shufflevector(v, v, 2, 3, 0, 1);
    const Floats4 m = h < v ? h : v;
    const Floats4 q = __builtin_shufflevector(m, m, 1, 0, 3, 2);
    return (q < m ? q : m)[0];
}

}  // namespace packed_detail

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
inline bool PackedList::MissesBox(const PreparedRay& ray, double from, double to) const {
    // The stretch of the ray within each slab, all axes at once. Where the
    // direction is 0 the slab gives no bound or an empty one, or a NaN when
    // the origin lies on its face; a NaN drops that axis's bound or fails the
    // tests below, so it never makes the list skip.
    const Floats4 s1 = (m_lo - ray.o4) * ray.inv4;
    const Floats4 s2 = (m_hi - ray.o4) * ray.inv4;
    const Floats4 near = s1 < s2 ? s1 : s2;
    const Floats4 far = s1 < s2 ? s2 : s1;
    const double enter = packed_detail::MaxOfLanes(near);
    const double leave = packed_detail::MinOfLanes(far);
    return enter > leave || leave < from || enter >= to;
}

inline float PackedList::FindNearest(float best, Vector4& normal, Vector4& point, const SceneObject*& object,
                                     const PreparedRay& ray) const {
    // The box test comes first, before the call and the frame of the rest:
    // most rays pass most lists' boxes by.
    if (m_boxed && ray.tame && MissesBox(ray, 0.0, best)) return best;
    return FindNearestFast(best, normal, point, object, ray);
}

inline bool PackedList::IsOccluded(double lower, double upper, const PreparedRay& ray) const {
    if (m_boxed && ray.tame && MissesBox(ray, lower, upper)) return false;
    return IsOccludedFast(lower, upper, ray);
}

}  // namespace lumbox
