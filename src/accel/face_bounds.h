#pragma once

#include <cstdint>

#include "math/vector.h"

namespace lumbox {

// What the hierarchy does with a face.
enum class FaceKind : std::uint8_t {
    kNeverHit,  // a zero or NaN normal: den is never clear of 0, so no ray hits it
    kLoose,     // no box is proven for it: every query tests it
    kBoxed,     // lies in the box FaceBounds gives
};

// An axis-aligned box in float.
struct Box {
    float lo[3], hi[3];
};

// The box of a face and what the rays' slack must cover for it.
struct FaceBounds {
    FaceKind kind;
    Box box;            // for kBoxed
    double rayFactor;   // for kBoxed: the least BvhRay slack factor the box needs, at least 1
};

// The kind of the face with corners v (w = 1) and normal n (as
// TriangleNormalOf gives it), and for a boxed face a box proven below.
FaceBounds BoundFace(const Vector4 (&v)[3], const Vector4& n);

// Limits within which the proof below holds: of a boxed face's corners, and
// of the origin of a ray that may use the boxes.
constexpr double kMaxBoxedCoordinate = 0x1p40;
// The slack each ray grows the boxes by, as a factor of its origin's largest
// coordinate (times the mesh's rayFactor).
constexpr double kRaySlack = 0x1p-19;

// Why the boxes hold. A face's test returns t >= 0 only when the rounded hit
// point P = o + d * t (float operations) passes the rounded inside test. Let
// T be the exact triangle of the float corners, E_e = v_{e+1} - v_e its exact
// edges, N_T = E_0 x E_1 (2A = |N_T|), m = n / |n| and X = o + t d exact.
//
// 1. Inside test. Edge e rounds u_e = fl(E_e) and w = fl(P - v_e), forms c =
//    u_e x w in double (exact products) rounded once to float, and D = c . n
//    in double. D <= 0 gives (E_e x (P - v_e)) . n <= g |E_e| |P - v_e| |n|
//    with g = 1.51 * 2^-23 (2^-24 from c, 2^-24 from w, 2^-24 from u_e; the
//    double sums add 2^-51). Split P = sum b_j v_j + z N_T/|N_T| with
//    sum b_j = 1: then E_e x (P - v_e) = b_{e+2} N_T + z E_e x N_T/|N_T|, and
//    with nu = -N_T . m / 2A (> 0 for the test's orientation) and rho the
//    sine of the angle between N_T and m,
//        b_{e+2} >= -(g |P - v_e| + |z| rho) / (nu h_e),
//    h_e = 2A / |E_e| the height over edge e. A point whose barycentric
//    coordinates are all at least -b* lies within 2 b* L of T (L the longest
//    edge: scale about the centroid, which lies within 2/3 of a median of a
//    corner). So R, P's distance from T within T's plane, obeys
//        R <= Lam (R + |z| + L) + K |z|,  Lam = 2 g L^2 / (nu 2A),
//        K = 2 rho L^2 / (nu 2A),
//    and |z| <= (H + (R + L) rho) / nu, H = |(P - v0) . m|. Where
//    Lam + (Lam + K) rho / nu <= 1/16 this solves to
//        dist(P, T) <= G + W H,  W = 1.002 + 1.14 (Lam + K),
//        G = 1.14 (Lam L + (Lam + K) L rho) + 1.002 L rho.
// 2. Plane. den = d . n and num = fl(v0 - o) . n are formed in double and
//    rounded once, and |den| > 1e-5 by the side rule, so den is within
//    2^-23.9 of its exact value relative to itself however grazing the ray
//    (|d| <= 2). Then |(X - v0) . m| <= 2^-22 (1 + 2^-19) |v0 - o|.
// 3. Point. |P - X| <= 2^-23 (1 + 2^-20) (|P| + |o|) + 2^-128 (the last
//    for results below the normal range).
// 4. Slab test (BvhRay): with the box's face at c, (c - o') * (1 / d) in
//    float errs by at most 3.01 * 2^-24 (|c| + |o'|), o' the shifted origin.
// So X lies within G + W H_X + (W + 1) E_P of T, and the box of T grown by
// the static part of that (the corners' coordinates up to C) and by the
// slab's rounding contains X at any t >= 0 the test returns, when the ray
// grows it further by 2^-23 ((3 W + 1) sqrt 3 + 1.51) |o|_inf. BoundFace
// gives the box; kRaySlack (times rayFactor) is 2^-19 |o|_inf, more than the
// ray part for W <= 2.45, and rayFactor raises it for a face with a larger
// W. Every quantity is formed in double from the float corners with a
// relative error below 2^-34 where the limits hold (2A is no smaller than
// L^2 2^-18, so cancellation costs at most 2^18 of 2^-52), and each is
// inflated by far more. Faces that fail a limit (needles, coordinates beyond
// 2^40, edges below 2^-40, a normal far from the corners' plane) are loose.
// Rounding keeps the order of values, and a product that overflows to
// infinity lies beyond every float distance.

}  // namespace lumbox
