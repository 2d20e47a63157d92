#pragma once

#include <cmath>
#include <cstdint>

#include "math/matrix.h"
#include "math/vector.h"
#include "render/packet_lanes.h"
#include "render/packet_scene.h"
#include "render/shade_ray.h"
#include "scene/packed_list.h"

// Four rays at a time through a PacketScene, with the answers of the objects'
// own Intersect in query order, bit for bit. Everything here is inline, so
// that it is compiled into the tile function that calls it.

namespace lumbox::packet {

// Four rays: origins and directions, x, y, z and w (w takes part in the
// primary ray's normalisation only).
struct Rays {
    Floats4 ox, oy, oz, ow;
    Floats4 dx, dy, dz, dw;
};

// PrimaryRay's ray for the picture points (a, b) of four lanes, through the
// inverse view-projection m, by the same operations.
LUMBOX_FORCE_INLINE void PrimaryRays(Rays& r, const Matrix4& m, const Floats4& a, const Floats4& b) {
    const Floats4 x = Narrow(-2.0 * Widen(a) + 1.0);
    const Floats4 y = Narrow(-2.0 * Widen(b) + 1.0);
    const Doubles4 xd = Widen(x), yd = Widen(y);
    const double zn = 0.0f, zf = 1.0f, w = 1.0f;
    Floats4 near[4], far[4];
    for (int j = 0; j < 4; ++j) {
        const Doubles4 xy = (0.0 + xd * double(m.m[0][j])) + yd * double(m.m[1][j]);
        near[j] = Narrow((xy + zn * m.m[2][j]) + w * m.m[3][j]);
        far[j] = Narrow((xy + zf * m.m[2][j]) + w * m.m[3][j]);
    }
    // Divided by w through the float reciprocal.
    const Floats4 in = 1.0f / near[3], inf = 1.0f / far[3];
    r.ox = near[0] * in, r.oy = near[1] * in, r.oz = near[2] * in, r.ow = near[3] * in;
    const Floats4 tx = far[0] * inf, ty = far[1] * inf, tz = far[2] * inf, tw = far[3] * inf;

    Xyz<Floats4> v{tx - r.ox, ty - r.oy, tz - r.oz};
    Floats4 vw = tw - r.ow;
    Normalized4Of(v, vw);
    r.dx = v.x, r.dy = v.y, r.dz = v.z, r.dw = vw;
}

// Sphere::Distance of object i for four rays.
LUMBOX_FORCE_INLINE Floats4 SphereDistance(const PacketScene& s, int i, const Rays& r, const Xyz<Doubles4>& d) {
    return SphereDistanceOf<Floats4, Doubles4>(d, {r.ox, r.oy, r.oz}, {s.m_c[0][i], s.m_c[1][i], s.m_c[2][i]},
                                               s.m_r2[i]);
}

// Triangle::PlaneDistance of object i for four rays; a lane whose ray is not
// clearly against the normal holds kMiss.
LUMBOX_FORCE_INLINE Floats4 PlaneDistance(const PacketScene& s, int i, const Rays& r, const Xyz<Doubles4>& d) {
    const Xyz<Doubles4> n{Splat(double(s.m_n[0][i])), Splat(double(s.m_n[1][i])), Splat(double(s.m_n[2][i]))};
    const Xyz<Floats4> v0{Splat(s.m_v[0][0][i]), Splat(s.m_v[0][1][i]), Splat(s.m_v[0][2][i])};
    Floats4 den;
    const Floats4 t = PlaneDistanceOf<Floats4, Doubles4>(d, {r.ox, r.oy, r.oz}, n, v0, den);
    return den < kParallelLimit ? t : Splat(kMiss);
}

// Triangle::HitAt's inside test for the hit points at t: true in the lanes
// where every edge passes.
LUMBOX_FORCE_INLINE Ints4 Inside(const PacketScene& s, int i, const Rays& r, const Floats4& t) {
    const Xyz<Floats4> p{r.ox + r.dx * t, r.oy + r.dy * t, r.oz + r.dz * t};
    const Xyz<float> n{s.m_n[0][i], s.m_n[1][i], s.m_n[2][i]};
    Masks4 outside{};
    for (int e = 0; e < 3; ++e)
        outside |= OutsideEdge(p, {s.m_v[e][0][i], s.m_v[e][1][i], s.m_v[e][2][i]},
                               {s.m_e[e][0][i], s.m_e[e][1][i], s.m_e[e][2][i]}, n);
    return ~Narrow(outside);
}

// The nearest hit of four rays among the candidates, in query order: t and
// the object index per lane (-1 for none), as the chained FindNearest calls
// give them starting from best. Skipping a non-candidate changes nothing by
// the contract of the mask.
LUMBOX_FORCE_INLINE void Nearest(const PacketScene& s, std::uint64_t candidates, const Rays& r, Floats4& nearest,
                                 Ints4& found) {
    const Xyz<Doubles4> d{Widen(r.dx), Widen(r.dy), Widen(r.dz)};
    Floats4 best = nearest;
    Ints4 object = found;
    for (std::uint64_t m = candidates; m; m &= m - 1) {
        const int i = __builtin_ctzll(m);
        Floats4 t;
        Ints4 take;
        if (s.m_isSphere[i]) {
            t = SphereDistance(s, i, r, d);
            take = (t >= 0.0f) & (t < best);
        } else {
            t = PlaneDistance(s, i, r, d);
            take = (t >= 0.0f) & (t < best);
            if (!AnyLane(take)) continue;
            take &= Inside(s, i, r, t);
        }
        best = take ? t : best;
        object = take ? Ints4{i, i, i, i} : object;
    }
    nearest = best;
    found = object;
}

// Whether some candidate is hit at a distance d with lower <= d < upper, in
// the lanes of want; the order of the objects cannot change the answer.
LUMBOX_FORCE_INLINE Ints4 Occluded(const PacketScene& s, std::uint64_t candidates, const Rays& r, const Doubles4& lower,
                                   const Doubles4& upper, const Ints4& want) {
    const Xyz<Doubles4> d{Widen(r.dx), Widen(r.dy), Widen(r.dz)};
    Ints4 hit{};
    for (std::uint64_t m = candidates; m; m &= m - 1) {
        const int i = __builtin_ctzll(m);
        Ints4 open = want & ~hit;
        if (!AnyLane(open)) break;
        if (s.m_isSphere[i]) {
            const Doubles4 t = Widen(SphereDistance(s, i, r, d));
            hit |= open & Narrow((t >= lower) & (t < upper));
        } else {
            const Floats4 t = PlaneDistance(s, i, r, d);
            const Doubles4 wide = Widen(t);
            open &= (t >= 0.0f) & Narrow((wide >= lower) & (wide < upper));
            if (!AnyLane(open)) continue;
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
    bool unit;  // and every direction within 2^-20 of unit squared length
};

// The bounds of the rays of n packets, every lane of which is in use.
LUMBOX_FORCE_INLINE Sweep SweepOf(const Rays* r, int n, double t0, double t1) {
    Floats4 lo[6], hi[6];
    Ints4 wild{};
    Masks4 off{};
    for (int p = 0; p < n; ++p) {
        const Floats4 v[6] = {r[p].ox, r[p].oy, r[p].oz, r[p].dx, r[p].dy, r[p].dz};
        const Doubles4 d2 = DotWide<Floats4, Floats4>({v[3], v[4], v[5]}, {v[3], v[4], v[5]}) - 1.0;
        off |= ~((d2 <= 0x1p-20) & (d2 >= -0x1p-20));
        for (int k = 0; k < 6; ++k) {
            lo[k] = p == 0 ? v[k] : v[k] < lo[k] ? v[k] : lo[k];
            hi[k] = p == 0 ? v[k] : v[k] > hi[k] ? v[k] : hi[k];
            wild |= v[k] != v[k];
        }
    }
    Sweep s;
    bool tame = !AnyLane(wild);
    for (int k = 0; k < 3; ++k) {
        const auto min4 = [](const Floats4& v) LUMBOX_FORCE_INLINE_LAMBDA {
            return double(Least(Least(v[0], v[1]), Least(v[2], v[3])));
        };
        const auto max4 = [](const Floats4& v) LUMBOX_FORCE_INLINE_LAMBDA {
            return double(Most(Most(v[0], v[1]), Most(v[2], v[3])));
        };
        s.olo[k] = min4(lo[k]), s.ohi[k] = max4(hi[k]);
        s.dlo[k] = min4(lo[k + 3]), s.dhi[k] = max4(hi[k + 3]);
        tame = tame && s.olo[k] >= -PreparedRay::kMaxOrigin && s.ohi[k] <= PreparedRay::kMaxOrigin &&
               s.dlo[k] >= -PreparedRay::kMaxDirection && s.dhi[k] <= PreparedRay::kMaxDirection;
    }
    s.t0 = t0 > 0.0 ? t0 : 0.0;
    s.t1 = t1;
    s.tame = tame;
    s.unit = tame && !AnyLane(Narrow(off));
    return s;
}

// How far from its centre the exact point o + t d of a ray can lie at a
// distance t <= tmax that Sphere::Distance returns, for a tame ray whose
// direction is within 2^-20 of unit squared length. With Y = o - c and
// u = 2^-24: o - c, len2, b, disc, its square root and t are each rounded
// once to float (the sums of products in double err far less), which moves
// b by under 2.2 u |Y|, len2 by 3.1 u |Y|^2 and disc by 4.1 u (2 |Y|^2 + r2).
// |Q - c|^2 = (t + d.Y)^2 - (d.Y)^2 + |Y|^2 + (|d|^2 - 1) t^2, and t + d.Y is
// -+ sqrt(disc) up to those errors and t's own rounding, so |Q - c|^2 - r2
// sums to under 25 u (|Y| + r + t)^2 + 2^-20 t^2, below
// 2^-18 (|Y| + r + t)^2. |Y| is at most sqrt(3) 2^11 + |c|; the result is
// rounded up by a factor that covers its own doubles.
LUMBOX_FORCE_INLINE double SphereReach(const PacketScene& s, int i, double tmax) {
    const double c = std::fabs(s.m_c[0][i]) + std::fabs(s.m_c[1][i]) + std::fabs(s.m_c[2][i]);
    const double r = std::sqrt(double(s.m_r2[i]));
    const double span = 1.7321 * PreparedRay::kMaxOrigin + c + r + tmax;
    return std::sqrt(double(s.m_r2[i]) + 0x1p-18 * span * span) * (1.0 + 0x1p-20);
}

// Why a skip by these tests keeps every answer. For a tame ray, the exact ray
// point o + t d at a distance t that Triangle::Intersect returns lies within
// 2^-13 of the scale of the triangle itself (the proof is at
// PackedList::MissesBox), so within its grown box and within Margin() of its
// plane. For t >= 0 every coordinate of o + t d over the
// origins and directions of a sweep lies between olo + t dlo and ohi + t dhi;
// where no t of [t0, t1] brings that interval into the box on every axis, no
// ray of the sweep meets the box at a distance the query asks about. Each
// bound on t is formed in double as -a times the rounded 1 / c, within a few
// units in the last place of -a / c, as if a face moved by under 2^-40 of the
// scene's scale: far inside what the margin has to spare over the hit
// point's own error (seven eighths of it). An unbounded box gives no bound.
//
// The plane test of a triangle: when every origin of the sweep lies behind
// the plane by more than 2^-8 of the margin, num = Dot3(V0 - origin, N) comes
// out positive: V0 - origin is rounded by 2^-24 per component, the products
// are exact in double and the sum errs by less, so num errs by under
// 2^-22 (|V0| + |origin|) summed over the axes, far below that bound (the
// margin is over 2^-10 (|V0| + |origin|)); the test's own doubles err by
// less still. A ray against the normal (den < -0.00001, else a miss anyway)
// then gets a negative t, a miss.
//
// The objects a query over the sweep may need: every triangle not excluded
// by its box or its plane, and every sphere whose cube of half-side
// SphereReach the sweep meets. All objects for an untame sweep.
LUMBOX_FORCE_INLINE std::uint64_t Candidates(const PacketScene& s, const Sweep& w) {
    const std::uint64_t all = s.m_count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << s.m_count) - 1;
    if (!w.tame) return all;
    // The six bounds a + t c <= 0 of the axes, c the same for every box.
    double c[6], inv[6];
    for (int k = 0; k < 3; ++k) c[2 * k] = w.dlo[k], c[2 * k + 1] = -w.dhi[k];
    for (int j = 0; j < 6; ++j) inv[j] = 1.0 / c[j];
    std::uint64_t keep = 0;
    const int groups = (s.m_count + 3) / 4;
    for (int g = 0; g < groups; ++g) {
        Doubles4 t0 = Doubles4{} + w.t0, t1 = Doubles4{} + w.t1;
        Masks4 empty{};
        for (int j = 0; j < 6; ++j) {
            const int k = j / 2;
            // The lowest point stays below the top, the highest above the bottom.
            const Doubles4 a = j % 2 == 0 ? w.olo[k] - s.m_boxHi[k][g] : s.m_boxLo[k][g] - w.ohi[k];
            const Doubles4 q = -a * inv[j];
            if (c[j] > 0.0) {
                t1 = q < t1 ? q : t1;
            } else if (c[j] < 0.0) {
                t0 = q > t0 ? q : t0;
            } else {
                empty |= a > 0.0;
            }
        }
        Doubles4 least = s.m_v0DotN[g];
        for (int k = 0; k < 3; ++k) {
            const Doubles4 n = s.m_wideN[k][g];
            least -= (n >= 0.0 ? Doubles4{} + w.ohi[k] : Doubles4{} + w.olo[k]) * n;
        }
        const Masks4 skip = empty | ~(t0 <= t1) | (least > s.m_behind[g]);
        keep |= std::uint64_t(~LaneBits(skip) & 15u) << (4 * g);
    }
    // The spheres: see SphereReach.
    for (std::uint64_t m = w.unit ? s.m_spheres : 0; m; m &= m - 1) {
        const int i = __builtin_ctzll(m);
        const double reach = SphereReach(s, i, w.t1);
        double t0 = w.t0, t1 = w.t1;
        bool empty = false;
        for (int k = 0; k < 3; ++k) {
            const double lo = s.m_c[k][i] - reach, hi = s.m_c[k][i] + reach;
            for (int j = 0; j < 2; ++j) {
                const double a = j == 0 ? w.olo[k] - hi : lo - w.ohi[k];
                const double c = j == 0 ? w.dlo[k] : -w.dhi[k];
                if (c > 0.0) {
                    t1 = Least(t1, -a * inv[2 * k + j]);
                } else if (c < 0.0) {
                    t0 = Most(t0, -a * inv[2 * k + j]);
                } else {
                    empty = empty || a > 0.0;
                }
            }
        }
        if (empty || !(t0 <= t1)) keep &= ~(std::uint64_t{1} << i);
    }
    return keep & all;
}

constexpr int kBlockPackets = 16;  // rays traced together: one candidate test each way

// The colours seen through the picture points (a[p], b[p]) of n <= kBlockPackets
// packets, exactly as the one-ray path gives them: the nearest hit in query
// order, the light, the eye and half vectors, one shadow ray and the material.
// Rays that share a block share the candidate tests, so neighbouring points
// make the tests tight; each ray's answer is its own either way. s must have
// been built for g.light's position: its light-side skip holds for that light only.
LUMBOX_FORCE_INLINE void TraceBlock(const PacketScene& s, const Matrix4& m, const Lighting& g, int n, const Floats4* a,
                                    const Floats4* b, Floats4* red, Floats4* green, Floats4* blue) {
    Rays rays[kBlockPackets];
    for (int p = 0; p < n; ++p) PrimaryRays(rays[p], m, a[p], b[p]);
    const std::uint64_t near = Candidates(s, SweepOf(rays, n, 0.0, g.farLimit));

    Rays shadow[kBlockPackets];
    Floats4 dist[kBlockPackets], NdotL[kBlockPackets], NdotH[kBlockPackets];
    Ints4 object[kBlockPackets], cast[kBlockPackets];
    Doubles4 lower[kBlockPackets], upper[kBlockPackets];
    // The shadow rays that are cast, a packet whose other lanes repeat one of
    // them, for the candidate test.
    Rays sweep[kBlockPackets];
    int swept = 0;
    double t0 = INFINITY, t1 = -INFINITY;
    for (int p = 0; p < n; ++p) {
        const Rays& r = rays[p];
        Floats4 t = Splat(g.farLimit);
        Ints4& obj = object[p];
        obj = Ints4{-1, -1, -1, -1};
        Nearest(s, near, r, t, obj);
        const Ints4 hit = obj >= 0;

        // The hit point, and its normal: the triangle's, or the sphere's from
        // its centre, normalised. Most packets see one object only.
        const Xyz<Floats4> point{r.ox + r.dx * t, r.oy + r.dy * t, r.oz + r.dz * t};
        Xyz<Floats4> normal{};
        if (obj[0] >= 0 && obj[0] == obj[1] && obj[0] == obj[2] && obj[0] == obj[3] && !s.m_isSphere[obj[0]]) {
            const int i = obj[0];
            normal = {Splat(s.m_n[0][i]), Splat(s.m_n[1][i]), Splat(s.m_n[2][i])};
        } else if (AnyLane(hit)) {
            Xyz<Floats4> fromCentre{};
            Ints4 round{};
            for (int k = 0; k < 4; ++k) {
                const int i = obj[k];
                if (i < 0) continue;
                if (s.m_isSphere[i]) {
                    round[k] = -1;
                    fromCentre.x[k] = s.m_c[0][i], fromCentre.y[k] = s.m_c[1][i], fromCentre.z[k] = s.m_c[2][i];
                } else {
                    normal.x[k] = s.m_n[0][i], normal.y[k] = s.m_n[1][i], normal.z[k] = s.m_n[2][i];
                }
            }
            if (AnyLane(round)) {
                const Xyz<Floats4> unit =
                    NormalizedOf<Floats4>({point.x - fromCentre.x, point.y - fromCentre.y, point.z - fromCentre.z});
                normal = {round ? unit.x : normal.x, round ? unit.y : normal.y, round ? unit.z : normal.z};
            }
        }

        // Unit vectors towards the light, towards the eye, and half-way between.
        const Vector4& lamp = g.light.position;
        const Xyz<Floats4> toLight{lamp.x - point.x, lamp.y - point.y, lamp.z - point.z};
        dist[p] = SqrtLanes(Narrow(DotWide(toLight, toLight)));
        const Xyz<Floats4> l = NormalizedOf<Floats4>(toLight);
        const Xyz<Floats4> dir = NormalizedOf<Floats4>({g.eye.x - point.x, g.eye.y - point.y, g.eye.z - point.z});
        const Xyz<Floats4> h = NormalizedOf<Floats4>({dir.x + l.x, dir.y + l.y, dir.z + l.z});
        NdotL[p] = Narrow(DotWide(l, normal));
        const Floats4 nh = Narrow(DotWide(h, normal));
        NdotH[p] = nh < 0.0f ? Floats4{} : nh;
        cast[p] = hit & (NdotL[p] > 0.0f);

        Rays& sh = shadow[p];
        sh.ox = point.x, sh.oy = point.y, sh.oz = point.z;
        sh.dx = l.x, sh.dy = l.y, sh.dz = l.z;
        lower[p] = Widen(dist[p]) * 0.001;
        upper[p] = Widen(dist[p]) * double(0.99f);
        for (int k = 0; k < 4; ++k) {
            if (!cast[p][k]) continue;
            const Ints4 c = cast[p];
            const auto fill = [&](const Floats4& v) LUMBOX_FORCE_INLINE_LAMBDA { return c ? v : Splat(v[k]); };
            sweep[swept++] = {fill(sh.ox), fill(sh.oy), fill(sh.oz), Floats4{},
                              fill(sh.dx), fill(sh.dy), fill(sh.dz), Floats4{}};
            const Doubles4 lo = lower[p], up = upper[p];
            for (int j = 0; j < 4; ++j) {
                if (!c[j]) continue;
                t0 = Least(t0, lo[j]);
                t1 = Most(t1, up[j]);
            }
            break;
        }
    }

    // One candidate test for all shadow rays of the block.
    std::uint64_t far = 0;
    if (swept) {
        const Sweep w = SweepOf(sweep, swept, t0, t1);
        far = Candidates(s, w);
        if (w.tame) far &= ~s.m_lightSide;
    }

    for (int p = 0; p < n; ++p) {
        const Ints4 obj = object[p], hit = obj >= 0;
        if (!AnyLane(hit)) {
            red[p] = Splat(g.background.x), green[p] = Splat(g.background.y), blue[p] = Splat(g.background.z);
            continue;
        }
        const Ints4 unshadowed = swept ? cast[p] & ~Occluded(s, far, shadow[p], lower[p], upper[p], cast[p]) : Ints4{};

        // SceneObject::Shade in lanes: the material of each lane's object.
        const Floats4 nh = NdotH[p];
        Floats4 mat[10];
        Ints4 plain{};
        if (obj[0] == obj[1] && obj[0] == obj[2] && obj[0] == obj[3]) {
            const int i = obj[0];
            for (int c = 0; c < 3; ++c) {
                mat[c] = Splat(s.m_ambient[c][i]), mat[3 + c] = Splat(s.m_diffuse[c][i]);
                mat[6 + c] = Splat(s.m_specular[c][i]);
            }
            mat[9] = Splat(s.m_power[i]);
            plain = s.m_plain[i] ? ~Ints4{} : Ints4{};
        } else {
            for (int k = 0; k < 4; ++k) {
                const int i = obj[k] < 0 ? 0 : obj[k];
                for (int c = 0; c < 3; ++c) {
                    mat[c][k] = s.m_ambient[c][i], mat[3 + c][k] = s.m_diffuse[c][i];
                    mat[6 + c][k] = s.m_specular[c][i];
                }
                mat[9][k] = s.m_power[i];
                plain[k] = s.m_plain[i] ? -1 : 0;
            }
        }
        // A +0 specular colour with a power of 0 or more and a base from +0
        // to 1 gives +0 whatever the power function says (SpecularVanishes).
        plain &= shading::BaseInUnit(nh);
        Floats4 k{};
        if (!AllLanes(plain | ~hit)) {
            for (int j = 0; j < 4; ++j)
                if (hit[j] && !plain[j]) k[j] = shading::SpecularPower(nh[j], mat[9][j]);
        }
        const Xyz<Floats4> colour = ShadeOf<Floats4>({mat[0], mat[1], mat[2]}, {mat[3], mat[4], mat[5]},
                                                     {mat[6], mat[7], mat[8]}, unshadowed ? NdotL[p] : Floats4{}, k);
        const Xyz<Floats4> lit = LitOf<Floats4>(colour, g.light, dist[p], shadow[p].dy);
        red[p] = hit ? lit.x : Splat(g.background.x);
        green[p] = hit ? lit.y : Splat(g.background.y);
        blue[p] = hit ? lit.z : Splat(g.background.z);
    }
}

}  // namespace lumbox::packet
