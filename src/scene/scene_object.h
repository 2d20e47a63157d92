#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "math/hot_clones.h"
#include "math/lanes.h"
#include "math/operations.h"
#include "math/vector.h"
#include "scene/material.h"
#include "scene/object_record.h"

namespace lumbox {

// Distance every Intersect returns when the ray misses.
constexpr float kMiss = -10000.0f;

// A ray counts as travelling against a triangle's normal only when the dot
// product of direction and normal lies below this.
constexpr float kParallelLimit = -0.00001f;

// The distance along a ray to the plane through v0 with normal n, and den,
// the direction's dot product with n: each dot product formed in D and
// rounded once to F, then divided in F. d and n come widened to D. Written
// once for float over double and for their lanes, so that the packed lists'
// lanes give Triangle::PlaneDistance's bits by construction. The quotient is
// meaningful only where den < kParallelLimit.
template <class F, class D>
LUMBOX_FORCE_INLINE F PlaneDistanceOf(const Xyz<D>& d, const Xyz<F>& origin, const Xyz<D>& n, const Xyz<F>& v0,
                                      F& den) {
    den = Narrow(d.x * n.x + d.y * n.y + d.z * n.z);
    // Distance to the plane, measured along the normal.
    const F num = Narrow(Widen(v0.x - origin.x) * n.x + Widen(v0.y - origin.y) * n.y + Widen(v0.z - origin.z) * n.z);
    return num / den;
}

// Which sides of a triangle a ray can hit: the room's triangles only from
// the front (against the normal), a loaded mesh's from either side.
enum class Sides { kFront, kBoth };

// Whether a ray whose direction has the dot product den with the normal can
// hit by the side rule: clearly against the normal, or for both sides clearly
// not parallel. For one den or four in lanes.
template <Sides sides, class F>
LUMBOX_FORCE_INLINE auto Facing(const F& den) {
    if constexpr (sides == Sides::kFront) {
        return den < kParallelLimit;
    } else {
        return Either(den < kParallelLimit, den > -kParallelLimit);
    }
}

// The distance a triangle test starts from: PlaneDistanceOf where the side
// rule lets the ray hit, else kMiss. One triangle's for one ray, or lanes of
// rays or of triangles.
template <Sides sides, class F, class D>
LUMBOX_FORCE_INLINE F TrianglePlaneDistanceOf(const Xyz<D>& d, const Xyz<F>& origin, const Xyz<D>& n,
                                              const Xyz<F>& v0) {
    F den;
    const F t = PlaneDistanceOf<F, D>(d, origin, n, v0, den);
    return Facing<sides>(den) ? t : Fill<F>(kMiss);
}

// Sphere::Distance for the ray from origin along d, d widened to D, of the
// sphere of centre c and squared radius r2, for one ray in float or four in
// float lanes; d must be of unit length. The scalar returns early where the
// lanes select, with the same values.
template <class F, class D>
LUMBOX_FORCE_INLINE F SphereDistanceOf(const Xyz<D>& d, const Xyz<F>& origin, const Xyz<float>& c, float r2) {
    // Offset of the origin from the centre.
    const Xyz<F> xc{origin.x - c.x, origin.y - c.y, origin.z - c.z};

    // Half the linear coefficient of the quadratic; the direction's unit length
    // makes the quadratic one 1.
    const F len2 = Narrow(DotWide(xc, xc));
    const F b = Narrow(DotWide(d, xc));

    // No real root: the ray passes the sphere by.
    const F disc = Narrow(Widen(b) * Widen(b) - Widen(len2) + Widen(r2));
    const auto none = disc < 0.0f;
    const F miss = Fill<F>(kMiss);
    if (Settled(none)) return miss;

    // Take the nearer root unless it lies behind the origin. A lane without a
    // real root takes the square root of 0 instead, unused.
    const F s = SqrtLanes(none ? F{} : disc);
    const F near = -b - s;
    const F far = -b + s;
    return none ? miss : near >= 0.0f ? near : far >= 0.0f ? far : miss;
}

// Edge u of a triangle as its inside test forms it: the next vertex b minus
// the vertex a, rounded to float. For one triangle or four in lanes.
template <class G>
LUMBOX_FORCE_INLINE Xyz<G> EdgeOf(const Xyz<G>& a, const Xyz<G>& b) {
    return {b.x - a.x, b.y - a.y, b.z - a.z};
}

// Whether the point p lies strictly outside the edge from a along u (see
// EdgeOf) of a triangle with normal n: the edge's cross product with p - a,
// rounded to float, has a positive dot product with n before its rounding.
// For one point or four in float lanes (F), of one triangle or of four side
// by side (G).
template <class F, class G>
LUMBOX_FORCE_INLINE auto OutsideEdgeOf(const Xyz<F>& p, const Xyz<G>& a, const Xyz<G>& u, const Xyz<G>& n) {
    const Xyz<decltype(Widen(p.x - a.x))> w{Widen(p.x - a.x), Widen(p.y - a.y), Widen(p.z - a.z)};
    const auto ux = Widen(u.x), uy = Widen(u.y), uz = Widen(u.z);
    using Rounded = decltype(Narrow(uy * w.z - uz * w.y));
    const Xyz<Rounded> c{Narrow(uy * w.z - uz * w.y), Narrow(uz * w.x - ux * w.z), Narrow(ux * w.y - uy * w.x)};
    return DotWide(c, n) > 0.0;
}

// OutsideEdgeOf for one triangle.
template <class F>
LUMBOX_FORCE_INLINE auto OutsideEdge(const Xyz<F>& p, const Xyz<float>& a, const Xyz<float>& u,
                                     const Xyz<float>& n) {
    return OutsideEdgeOf<F, float>(p, a, u, n);
}

// The rest of a triangle test from its plane distance t, which must be at
// least 0: writes the hit point origin + direction * t and the normal n, and
// returns t when that point lies on the inner side of every edge of the
// triangle v with normal n (on an edge's line counts as inside), else kMiss.
// The outputs are written even on a miss, point first.
LUMBOX_FORCE_INLINE float TriangleHitAt(const Vector4 (&v)[3], const Vector4& n, float t, Vector4& normal,
                                        Vector4& point, const Vector4& origin, const Vector4& direction) {
    point = origin + direction * t;
    normal = n;
    const Xyz<float> p{point.x, point.y, point.z}, up{n.x, n.y, n.z};
    for (int e = 0; e < 3; ++e) {
        const Xyz<float> a{v[e].x, v[e].y, v[e].z};
        const Xyz<float> b{v[(e + 1) % 3].x, v[(e + 1) % 3].y, v[(e + 1) % 3].z};
        if (OutsideEdge(p, a, EdgeOf(a, b), up)) return kMiss;
    }
    return t;
}

// The cross product a x b, each component formed in double and rounded
// once to float, as Cross3 forms it; for one vector or four in lanes.
template <class F>
LUMBOX_FORCE_INLINE Xyz<F> CrossOf(const Xyz<F>& a, const Xyz<F>& b) {
    return {Narrow(Widen(a.y) * Widen(b.z) - Widen(a.z) * Widen(b.y)),
            Narrow(Widen(a.z) * Widen(b.x) - Widen(a.x) * Widen(b.z)),
            Narrow(Widen(a.x) * Widen(b.y) - Widen(a.y) * Widen(b.x))};
}

// The unit normal a triangle with corners v0, v1, v2 gets: (v2 - v0) x
// (v1 - v0) normalised by Normalize3's rule, zero for a degenerate one. For
// one triangle or four in lanes. The room's triangles and a mesh's faces are
// given their normals by this one template.
template <class F>
LUMBOX_FORCE_INLINE Xyz<F> TriangleNormalOfCorners(const Xyz<F>& v0, const Xyz<F>& v1, const Xyz<F>& v2) {
    return NormalizedOf<F>(CrossOf(EdgeOf(v0, v2), EdgeOf(v0, v1)));
}

// TriangleNormalOfCorners of the corners v, with w = 0.
Vector4 TriangleNormalOf(const Vector4 (&v)[3]);

// Base of the two kinds of traceable object. There is no virtual dispatch:
// code that needs the kind goes through VisitKind.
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

// SceneObject::Shade for any material, a loaded face's among them.
Vector3 ShadeMaterial(const Material& m, float NdotL, float NdotH);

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

    // The distance Intersect returns, without its outputs: the lists run it
    // first and the whole Intersect only for a distance they can take.
    float Distance(const Vector4& origin, const Vector4& direction) const;
};

class Triangle : public SceneObject {
public:
    Vector4 m_vertices[3];  // w = 1
    Vector4 m_normal;       // unit front-face normal, w = 0; zero if degenerate

    void InitFromRecord(const ObjectRecord& record);

    // Edge e of 0, 1, 2 as the inside test forms it: the next vertex minus
    // vertex e.
    Xyz<float> Edge(int e) const {
        const Vector4& a = m_vertices[e];
        const Vector4& b = m_vertices[(e + 1) % 3];
        return EdgeOf<float>({a.x, a.y, a.z}, {b.x, b.y, b.z});
    }

    // One-sided: only rays travelling against m_normal can hit. point and
    // normal may be written even when the result is kMiss.
    float Intersect(Vector4& normal, Vector4& point, const Vector4& origin,
                    const Vector4& direction) const;

    // The distance to the plane along the ray, or kMiss for a ray that is not
    // clearly against the normal. Intersect returns this value when it is at
    // least 0 and the hit point passes the inside test, else kMiss.
    float PlaneDistance(const Vector4& origin, const Vector4& direction) const;

    // The rest of Intersect for t = PlaneDistance(origin, direction) when t is
    // at least 0: writes the outputs and returns t if the hit point lies inside.
    float HitAt(float t, Vector4& normal, Vector4& point, const Vector4& origin,
                const Vector4& direction) const;
};

// Keeps the result t of an object's Intersect, with its outputs, when it is a
// hit nearer than best. The miss value fails the first test; an equal
// distance fails the second, so ties keep the earlier object.
LUMBOX_FORCE_INLINE void KeepIfNearer(float t, const Vector4& n, const Vector4& p, const SceneObject* candidate,
                                      float& best, Vector4& normal, Vector4& point, const SceneObject*& object) {
    if (!(t >= 0.0f && t < best)) return;
    best = t;
    normal = n;
    point = p;
    object = candidate;
}

template <class Kind>
struct KindTag {
    using type = Kind;
};

// The one switch on an object's kind: calls f(KindTag<Sphere>) for a sphere
// record's type and f(KindTag<Triangle>) for every other; types that are
// neither are turned away before objects are made.
template <class F>
LUMBOX_FORCE_INLINE decltype(auto) DispatchKind(std::int32_t type, F&& f) {
    if (type == kSphere) return f(KindTag<Sphere>{});
    return f(KindTag<Triangle>{});
}

// Calls f with the object as the kind it was made as, const if it is.
template <class Object, class F>
LUMBOX_FORCE_INLINE decltype(auto) VisitKind(Object& object, F&& f) {
    return DispatchKind(object.m_type, [&](auto tag) -> decltype(auto) {
        using Kind = typename decltype(tag)::type;
        return f(static_cast<std::conditional_t<std::is_const_v<Object>, const Kind&, Kind&>>(object));
    });
}

namespace shading {

inline bool IsPlusZero(float v) { return v == 0.0f && !std::signbit(v); }

// The material's half of SpecularVanishes: a specular colour of +0 in every
// channel and a power of 0 or more.
inline bool PlainSpecular(const Material& m) {
    return IsPlusZero(m.specular.x) && IsPlusZero(m.specular.y) && IsPlusZero(m.specular.z) && m.power >= 0.0f;
}

// The other half, for one factor or for lanes: a base from +0 to 1.
template <class F>
LUMBOX_FORCE_INLINE auto BaseInUnit(const F& NdotH) {
    return Both(SignClear(NdotH), NdotH <= 1.0f);
}

// Whether the specular term is +0 whatever the power function gives: the
// colour is +0 in every channel and the power of a base from +0 to 1 to an
// exponent of 0 or more lies in 0 .. 1, so the product is +0 as it would be
// for k = 0. Most of the scene's materials have no specular colour.
inline bool SpecularVanishes(const Material& m, float NdotH) { return PlainSpecular(m) && BaseInUnit(NdotH); }

// The specular factor k = NdotH^power, in double and rounded once.
LUMBOX_FORCE_INLINE float SpecularPower(float NdotH, float power) {
    return float(std::pow(double(NdotH), double(power)));
}

}  // namespace shading

// SceneObject::Shade's colour from the material's colours, the diffuse
// factor NdotL and the specular factor k, for one colour in float or four in
// float lanes: each channel one expression, evaluated in double and rounded
// once.
template <class F>
LUMBOX_FORCE_INLINE Xyz<F> ShadeOf(const Xyz<F>& ambient, const Xyz<F>& diffuse, const Xyz<F>& specular,
                                   const F& NdotL, const F& k) {
    const auto l = Widen(NdotL), kw = Widen(k);
    return {Narrow((Widen(ambient.x) + Widen(diffuse.x) * l) + Widen(specular.x) * kw),
            Narrow((Widen(ambient.y) + Widen(diffuse.y) * l) + Widen(specular.y) * kw),
            Narrow((Widen(ambient.z) + Widen(diffuse.z) * l) + Widen(specular.z) * kw)};
}

LUMBOX_FORCE_INLINE Vector3 ShadeMaterial(const Material& m, float NdotL, float NdotH) {
    const float k = shading::SpecularVanishes(m, NdotH) ? 0.0f : shading::SpecularPower(NdotH, m.power);
    const Xyz<float> c = ShadeOf<float>({m.ambient.x, m.ambient.y, m.ambient.z},
                                        {m.diffuse.x, m.diffuse.y, m.diffuse.z},
                                        {m.specular.x, m.specular.y, m.specular.z}, NdotL, k);
    return {c.x, c.y, c.z};
}

LUMBOX_FORCE_INLINE Vector3 SceneObject::Shade(float NdotL, float NdotH) const {
    return ShadeMaterial(m_material, NdotL, NdotH);
}

LUMBOX_FORCE_INLINE float Sphere::Distance(const Vector4& origin, const Vector4& direction) const {
    return SphereDistanceOf<float, double>({direction.x, direction.y, direction.z}, {origin.x, origin.y, origin.z},
                                           {m_centre.x, m_centre.y, m_centre.z}, m_radius2);
}

LUMBOX_FORCE_INLINE float Sphere::Intersect(Vector4& normal, Vector4& point, const Vector4& origin,
                                           const Vector4& direction) const {
    // Outputs stay untouched on a miss.
    const float t = Distance(origin, direction);
    if (t == kMiss) return kMiss;

    point = origin + direction * t;
    normal = point - m_centre;
    Normalize3(normal, normal);
    return t;
}

LUMBOX_FORCE_INLINE float Triangle::Intersect(Vector4& normal, Vector4& point, const Vector4& origin,
                                             const Vector4& direction) const {
    // The plane must lie ahead; t = 0 counts as a hit.
    const float t = PlaneDistance(origin, direction);
    if (t < 0.0f) return kMiss;
    return HitAt(t, normal, point, origin, direction);
}

LUMBOX_FORCE_INLINE float Triangle::PlaneDistance(const Vector4& origin, const Vector4& direction) const {
    const Vector4& n = m_normal;
    const Vector4& v0 = m_vertices[0];
    // Only rays travelling against the normal, clearly not parallel, can hit.
    return TrianglePlaneDistanceOf<Sides::kFront, float, double>({direction.x, direction.y, direction.z},
                                                                 {origin.x, origin.y, origin.z}, {n.x, n.y, n.z},
                                                                 {v0.x, v0.y, v0.z});
}

LUMBOX_FORCE_INLINE float Triangle::HitAt(float t, Vector4& normal, Vector4& point, const Vector4& origin,
                                          const Vector4& direction) const {
    return TriangleHitAt(m_vertices, m_normal, t, normal, point, origin, direction);
}

}  // namespace lumbox
