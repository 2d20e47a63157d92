#pragma once

#include <cmath>
#include <cstdint>

#include "math/matrix.h"
#include "math/vector.h"
#include "render/packet_lanes.h"
#include "render/packet_scene.h"
#include "scene/packed_list.h"

// Four rays at a time through a PacketScene, with the answers of the objects'
// own Intersect in query order, bit for bit. Everything here is inline, so
// that it is compiled into the tile function that calls it.

namespace lumbox::packet {

// Four rays: origins and directions, x, y, z and w (w takes part in the
// primary ray's normalisation only).
struct Rays {
    F4 ox, oy, oz, ow;
    F4 dx, dy, dz, dw;
};

// MakePrimaryRay's ray for the picture points (a, b) of four lanes, through
// the inverse view-projection m.
LUMBOX_LANES_INLINE void PrimaryRays(Rays& r, const Matrix4& m, const F4& a, const F4& b) {
    const F4 x = Narrow(-2.0 * Wide(a) + 1.0);
    const F4 y = Narrow(-2.0 * Wide(b) + 1.0);
    const D4 xd = Wide(x), yd = Wide(y);
    const double zn = 0.0f, zf = 1.0f, w = 1.0f;
    F4 near[4], far[4];
    for (int j = 0; j < 4; ++j) {
        const D4 xy = (0.0 + xd * double(m.m[0][j])) + yd * double(m.m[1][j]);
        near[j] = Narrow((xy + zn * m.m[2][j]) + w * m.m[3][j]);
        far[j] = Narrow((xy + zf * m.m[2][j]) + w * m.m[3][j]);
    }
    // Divided by w through the float reciprocal, as DivideByW does.
    const F4 in = 1.0f / near[3], inf = 1.0f / far[3];
    r.ox = near[0] * in, r.oy = near[1] * in, r.oz = near[2] * in, r.ow = near[3] * in;
    const F4 tx = far[0] * inf, ty = far[1] * inf, tz = far[2] * inf, tw = far[3] * inf;
    const F4 vx = tx - r.ox, vy = ty - r.oy, vz = tz - r.oz, vw = tw - r.ow;

    // Normalize4 lane by lane.
    const D4 s = (Wide(vx) * Wide(vx) + Wide(vy) * Wide(vy)) + Wide(vz) * Wide(vz) + Wide(vw) * Wide(vw);
    const D4 off = s - 1.0;
    const I4 keep = Lanes((off < 0.0 ? -off : off) <= 0x1p-23);
    const I4 zero = ~keep & ~Lanes(s > 0x1p-126);
    const D4 len = Sqrt(s);
    const F4 none{};
    const auto one = [&](const F4& v) { return zero ? none : keep ? v : Narrow(Wide(v) / len); };
    r.dx = one(vx), r.dy = one(vy), r.dz = one(vz), r.dw = one(vw);
}

// Sphere::Distance of object i for four rays.
LUMBOX_LANES_INLINE F4 SphereDistance(const PacketScene& s, int i, const Rays& r) {
    const F4 xc = r.ox - s.m_c[0][i], yc = r.oy - s.m_c[1][i], zc = r.oz - s.m_c[2][i];
    const F4x3 x{xc, yc, zc};
    const F4 len2 = Narrow(DotWide(x, x));
    const F4 b = Narrow(DotWide({r.dx, r.dy, r.dz}, x));
    const F4 disc = Narrow(Wide(b) * Wide(b) - Wide(len2) + double(s.m_r2[i]));
    const I4 real = ~(disc < 0.0f);
    // A lane without a real root takes the square root of 0 instead, unused.
    const F4 root = Sqrt(real ? disc : F4{});
    const F4 near = -b - root, far = -b + root;
    const F4 miss = Splat(kMiss);
    return real ? (near >= 0.0f ? near : far >= 0.0f ? far : miss) : miss;
}

// Triangle::PlaneDistance of object i for four rays; a lane whose ray is not
// clearly against the normal holds kMiss.
LUMBOX_LANES_INLINE F4 PlaneDistance(const PacketScene& s, int i, const Rays& r) {
    const double nx = s.m_n[0][i], ny = s.m_n[1][i], nz = s.m_n[2][i];
    const F4 den = Narrow((Wide(r.dx) * nx + Wide(r.dy) * ny) + Wide(r.dz) * nz);
    const F4 xp = s.m_v[0][0][i] - r.ox, yp = s.m_v[0][1][i] - r.oy, zp = s.m_v[0][2][i] - r.oz;
    const F4 num = Narrow((Wide(xp) * nx + Wide(yp) * ny) + Wide(zp) * nz);
    return den < -0.00001f ? num / den : Splat(kMiss);
}

// Triangle::HitAt's inside test for the hit points at t: true in the lanes
// where every edge passes.
LUMBOX_LANES_INLINE I4 Inside(const PacketScene& s, int i, const Rays& r, const F4& t) {
    const F4 px = r.ox + r.dx * t, py = r.oy + r.dy * t, pz = r.oz + r.dz * t;
    const double nx = s.m_n[0][i], ny = s.m_n[1][i], nz = s.m_n[2][i];
    I4 inside = ~I4{};
    for (int e = 0; e < 3; ++e) {
        const double ux = s.m_e[e][0][i], uy = s.m_e[e][1][i], uz = s.m_e[e][2][i];
        const D4 wx = Wide(px - s.m_v[e][0][i]), wy = Wide(py - s.m_v[e][1][i]), wz = Wide(pz - s.m_v[e][2][i]);
        const D4 cx = Wide(Narrow(uy * wz - uz * wy));
        const D4 cy = Wide(Narrow(uz * wx - ux * wz));
        const D4 cz = Wide(Narrow(ux * wy - uy * wx));
        inside &= ~Lanes((cx * nx + cy * ny) + cz * nz > 0.0);
    }
    return inside;
}

// The nearest hit of four rays among the candidates, in query order: t and
// the object index per lane (-1 for none), as the chained FindNearest calls
// give them starting from best. Skipping a non-candidate changes nothing by
// the contract of the mask.
LUMBOX_LANES_INLINE void Nearest(const PacketScene& s, std::uint64_t candidates, const Rays& r, F4& best, I4& object) {
    for (std::uint64_t m = candidates; m; m &= m - 1) {
        const int i = __builtin_ctzll(m);
        F4 t;
        I4 take;
        if (s.m_isSphere[i]) {
            t = SphereDistance(s, i, r);
            take = (t >= 0.0f) & (t < best);
        } else {
            t = PlaneDistance(s, i, r);
            take = (t >= 0.0f) & (t < best);
            if (!Any(take)) continue;
            take &= Inside(s, i, r, t);
        }
        best = take ? t : best;
        object = take ? I4{i, i, i, i} : object;
    }
}

// Whether some candidate is hit at a distance d with lower <= d < upper, in
// the lanes of want; the order of the objects cannot change the answer.
LUMBOX_LANES_INLINE I4 Occluded(const PacketScene& s, std::uint64_t candidates, const Rays& r, const D4& lower,
                   const D4& upper, const I4& want) {
    I4 hit{};
    for (std::uint64_t m = candidates; m; m &= m - 1) {
        const int i = __builtin_ctzll(m);
        I4 open = want & ~hit;
        if (!Any(open)) break;
        if (s.m_isSphere[i]) {
            const D4 d = Wide(SphereDistance(s, i, r));
            hit |= open & Lanes((d >= lower) & (d < upper));
        } else {
            const F4 t = PlaneDistance(s, i, r);
            const D4 d = Wide(t);
            open &= (t >= 0.0f) & Lanes((d >= lower) & (d < upper));
            if (!Any(open)) continue;
            hit |= open & Inside(s, i, r, t);
        }
    }
    return hit;
}

// The stretch of several rays that a candidate test covers: each ray's origin
// lies in [olo, ohi] and its direction in [dlo, dhi], axis by axis, and the
// distances asked about lie in [t0, t1] with t0 >= 0.
struct Sweep {
    double olo[3], ohi[3], dlo[3], dhi[3];
    double t0, t1;
    bool tame;  // every ray within the limits under which a box skip is proven
};

// The bounds of the rays in the lanes of use, over n packets.
LUMBOX_LANES_INLINE Sweep SweepOf(const Rays* r, const I4* use, int n, double t0, double t1) {
    const float inf = __builtin_inff();
    F4 lo[6], hi[6];
    for (int k = 0; k < 6; ++k) lo[k] = Splat(inf), hi[k] = Splat(-inf);
    I4 tame = ~I4{};
    for (int p = 0; p < n; ++p) {
        const F4 v[6] = {r[p].ox, r[p].oy, r[p].oz, r[p].dx, r[p].dy, r[p].dz};
        for (int k = 0; k < 6; ++k) {
            const float limit = float(k < 3 ? PreparedRay::kMaxOrigin : PreparedRay::kMaxDirection);
            // A NaN fails the limit and makes the sweep untame.
            tame &= ~use[p] | ((v[k] <= limit) & (v[k] >= -limit));
            lo[k] = use[p] & (v[k] < lo[k]) ? v[k] : lo[k];
            hi[k] = use[p] & (v[k] > hi[k]) ? v[k] : hi[k];
        }
    }
    Sweep s;
    for (int k = 0; k < 3; ++k) {
        const auto min4 = [](const F4& v) { return double(Least(Least(v[0], v[1]), Least(v[2], v[3]))); };
        const auto max4 = [](const F4& v) { return double(Most(Most(v[0], v[1]), Most(v[2], v[3]))); };
        s.olo[k] = min4(lo[k]), s.ohi[k] = max4(hi[k]);
        s.dlo[k] = min4(lo[k + 3]), s.dhi[k] = max4(hi[k + 3]);
    }
    s.t0 = t0 > 0.0 ? t0 : 0.0;
    s.t1 = t1;
    s.tame = All(tame);
    return s;
}

// Narrows [t0, t1] to the t where a + t c <= 0.
LUMBOX_LANES_INLINE void Limit(double a, double c, double& t0, double& t1) {
    if (c > 0.0) {
        t1 = Least(t1, -a / c);
    } else if (c < 0.0) {
        t0 = Most(t0, -a / c);
    } else if (a > 0.0) {
        t1 = -__builtin_inf();
    }
}

// Why a skip by these tests keeps every answer. For a tame ray, the exact ray
// point o + t d at a distance t that Triangle::Intersect returns lies within
// the triangle's grown box (the proof is at PackedList::MissesBox), so within
// Margin() of its plane. For t >= 0 every coordinate of o + t d over the
// origins and directions of a sweep lies between olo + t dlo and ohi + t dhi;
// where no t of [t0, t1] brings that interval into the box on every axis, no
// ray of the sweep meets the box at a distance the query asks about. The
// doubles of this test err by a few units in their last place, as if a face
// moved by under 2^-40 of the scene's scale: far inside what the margin has
// to spare over the hit point's own error (under an eighth of it).
LUMBOX_LANES_INLINE bool MissesBox(const Sweep& w, const double lo[3], const double hi[3]) {
    double t0 = w.t0, t1 = w.t1;
    for (int k = 0; k < 3; ++k) {
        Limit(w.olo[k] - hi[k], w.dlo[k], t0, t1);  // the lowest point stays below the top
        Limit(lo[k] - w.ohi[k], -w.dhi[k], t0, t1);  // and the highest above the bottom
    }
    return !(t0 <= t1);
}

// The plane test of a triangle: when every origin of the sweep lies behind
// the plane by more than 2^-8 of the margin, num = Dot3(V0 - origin, N) comes
// out positive: V0 - origin is rounded by 2^-24 per component, the products
// are exact in double and the sum errs by less, so num errs by under
// 2^-22 (|V0| + |origin|) summed over the axes, below that bound. A ray
// against the normal (den < -0.00001, else a miss anyway) then gets a
// negative t, a miss; a ray along it misses too.
LUMBOX_LANES_INLINE bool BehindPlane(const PacketScene& s, int i, const Sweep& w) {
    double least = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double n = s.m_n[k][i];
        least += double(s.m_v[0][k][i]) * n - (n >= 0.0 ? w.ohi[k] : w.olo[k]) * n;
    }
    return least > 0x1p-8 * s.m_margin[i];
}

// The objects a query over the sweep may need: every sphere, and every
// triangle not excluded by its box or its plane. All objects for an untame sweep.
LUMBOX_LANES_INLINE std::uint64_t Candidates(const PacketScene& s, const Sweep& w) {
    const std::uint64_t all = s.m_count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << s.m_count) - 1;
    if (!w.tame) return all;
    std::uint64_t keep = s.m_spheres;
    for (int i = 0; i < s.m_count; ++i) {
        if (s.m_isSphere[i]) continue;
        if (!s.m_proven[i]) {
            keep |= std::uint64_t{1} << i;
            continue;
        }
        const double lo[3] = {s.m_lo[0][i], s.m_lo[1][i], s.m_lo[2][i]};
        const double hi[3] = {s.m_hi[0][i], s.m_hi[1][i], s.m_hi[2][i]};
        if (MissesBox(w, lo, hi) || BehindPlane(s, i, w)) continue;
        keep |= std::uint64_t{1} << i;
    }
    return keep;
}

// What shading needs besides the scene: the light, the eye (for the half
// vector) and the constants of ShadeRay.
struct Lighting {
    Vector4 light;
    Vector3 lightColour;
    Vector3 eye;
    Vector3 background;
    float farLimit;
    float distanceCap;
    float heightBias;
};

constexpr int kBlockPackets = 16;  // rays traced together: one candidate test each way

// The colours seen through the picture points (a[p], b[p]) of n <= kBlockPackets
// packets, exactly as the one-ray path gives them: the nearest hit in query
// order, the light, the eye and half vectors, one shadow ray and the material.
// Rays that share a block share the candidate tests, so neighbouring points
// make the tests tight; each ray's answer is its own either way.
LUMBOX_LANES_INLINE void TraceBlock(const PacketScene& s, const Matrix4& m, const Lighting& g, int n, const F4* a,
                       const F4* b, F4* red, F4* green, F4* blue) {
    Rays rays[kBlockPackets];
    I4 use[kBlockPackets];
    for (int p = 0; p < n; ++p) {
        PrimaryRays(rays[p], m, a[p], b[p]);
        use[p] = ~I4{};
    }
    const std::uint64_t near = Candidates(s, SweepOf(rays, use, n, 0.0, g.farLimit));

    Rays shadow[kBlockPackets];
    F4 dist[kBlockPackets], NdotL[kBlockPackets], NdotH[kBlockPackets];
    I4 object[kBlockPackets], cast[kBlockPackets];
    D4 lower[kBlockPackets], upper[kBlockPackets];
    for (int p = 0; p < n; ++p) {
        const Rays& r = rays[p];
        F4 t = Splat(g.farLimit);
        object[p] = I4{-1, -1, -1, -1};
        Nearest(s, near, r, t, object[p]);
        const I4 hit = object[p] >= 0;

        // The hit point, and its normal: the triangle's, or the sphere's from
        // its centre, normalised.
        const F4x3 point{r.ox + r.dx * t, r.oy + r.dy * t, r.oz + r.dz * t};
        F4x3 normal{}, fromCentre{};
        I4 round{};
        for (int k = 0; k < 4; ++k) {
            const int i = object[p][k];
            if (i < 0) continue;
            if (s.m_isSphere[i]) {
                round[k] = -1;
                fromCentre.x[k] = point.x[k] - s.m_c[0][i];
                fromCentre.y[k] = point.y[k] - s.m_c[1][i];
                fromCentre.z[k] = point.z[k] - s.m_c[2][i];
            } else {
                normal.x[k] = s.m_n[0][i], normal.y[k] = s.m_n[1][i], normal.z[k] = s.m_n[2][i];
            }
        }
        if (Any(round)) {
            const F4x3 unit = Normalized(fromCentre);
            normal = {round ? unit.x : normal.x, round ? unit.y : normal.y, round ? unit.z : normal.z};
        }

        // Unit vectors towards the light, towards the eye, and half-way between.
        const F4x3 toLight{g.light.x - point.x, g.light.y - point.y, g.light.z - point.z};
        dist[p] = Sqrt(Narrow(DotWide(toLight, toLight)));
        const F4x3 l = Normalized(toLight);
        const F4x3 dir = Normalized({g.eye.x - point.x, g.eye.y - point.y, g.eye.z - point.z});
        const F4x3 h = Normalized({dir.x + l.x, dir.y + l.y, dir.z + l.z});
        NdotL[p] = Narrow(DotWide(l, normal));
        const F4 nh = Narrow(DotWide(h, normal));
        NdotH[p] = nh < 0.0f ? F4{} : nh;
        cast[p] = hit & (NdotL[p] > 0.0f);

        shadow[p].ox = point.x, shadow[p].oy = point.y, shadow[p].oz = point.z;
        shadow[p].dx = l.x, shadow[p].dy = l.y, shadow[p].dz = l.z;
        lower[p] = Wide(dist[p]) * 0.001;
        upper[p] = Wide(dist[p]) * double(0.99f);
    }

    // One stretch for all shadow rays of the block.
    double t0 = INFINITY, t1 = -INFINITY;
    bool any = false;
    for (int p = 0; p < n; ++p) {
        for (int k = 0; k < 4; ++k) {
            if (!cast[p][k]) continue;
            any = true;
            t0 = Least(t0, lower[p][k]);
            t1 = Most(t1, upper[p][k]);
        }
    }
    std::uint64_t far = 0;
    if (any) {
        const Sweep w = SweepOf(shadow, cast, n, t0, t1);
        far = Candidates(s, w);
        if (w.tame) far &= ~s.m_lightSide;
    }

    for (int p = 0; p < n; ++p) {
        const I4 lit = any ? cast[p] & ~Occluded(s, far, shadow[p], lower[p], upper[p], cast[p]) : I4{};
        const F4 diffuse = lit ? NdotL[p] : F4{};
        F4 cr = Splat(g.background.x), cg = Splat(g.background.y), cb = Splat(g.background.z);
        F4 factor = Splat(1.0f);
        I4 hit = object[p] >= 0;
        for (int k = 0; k < 4; ++k) {
            const int i = object[p][k];
            if (i < 0) continue;
            const Vector3 c = s.m_objects[i]->Shade(diffuse[k], NdotH[p][k]);
            cr[k] = c.x, cg[k] = c.y, cb[k] = c.z;
            float f = float(500000.0 / (10000.0 + dist[p][k]));
            if (f > g.distanceCap) f = g.distanceCap;
            factor[k] = f;
        }
        F4 height = shadow[p].dy + g.heightBias;
        height = height > 1.0f ? Splat(1.0f) : height;
        const F4 r = ((cr * g.lightColour.x) * factor) * height;
        const F4 gr = ((cg * g.lightColour.y) * factor) * height;
        const F4 bl = ((cb * g.lightColour.z) * factor) * height;
        red[p] = hit ? r : cr;
        green[p] = hit ? gr : cg;
        blue[p] = hit ? bl : cb;
    }
}

}  // namespace lumbox::packet
