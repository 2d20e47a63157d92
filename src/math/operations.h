#pragma once

#include <cmath>

#include "math/lanes.h"
#include "math/matrix.h"
#include "math/vector.h"

// The normalisation and matrix operations of the tracer. Each computes in
// double from its float inputs and rounds each float output once; with no
// freedom left in the rounding, every build produces the same bits.
// Outputs come first; out may alias v for the normalisations.

namespace lumbox {

// Leaves out = v when the squared length is within 2^-23 of 1, gives (0, 0, 0)
// when it is at most 2^-126 or not a number, and v / |v| otherwise. Only x, y, z
// are read and written: a 4-vector's w stays.
inline void Normalize3(Vector3& out, const Vector3& v);
inline void Normalize3(Vector4& out, const Vector4& v);

// The same rule over all four components.
inline void Normalize4(Vector4& out, const Vector4& v);

// out_j = sum over i of v_i * M[i][j]; no division by w.
inline void Transform4(Vector4& out, const Vector4& v, const Matrix4& m);

// out = A * B: v * out applies A first, then B.
void Multiply(Matrix4& out, const Matrix4& a, const Matrix4& b);

// Inverse by cofactors. Fails, leaving out untouched, when the determinant is
// 0 or its float reciprocal is not finite. det, when given, receives the
// determinant rounded to float (also on failure).
bool Inverse(Matrix4& out, float* det, const Matrix4& m);

// Left-handed view matrix looking from eye towards at.
void MakeLookAt(Matrix4& out, const Vector3& eye, const Vector3& at, const Vector3& up);

// Left-handed perspective; fov is the vertical field of view in radians.
void MakePerspective(Matrix4& out, float fov, float aspect, float zn, float zf);

// The normalisations and Transform4 run several times for every pixel, so
// they are defined here, where their callers can inline them.
namespace normalization {

constexpr double kUnitTolerance = 0x1p-23;  // squared lengths this close to 1 are left alone
constexpr double kTinySquare = 0x1p-126;    // at or below this a vector counts as zero

// What normalising does to a vector of squared length s, for one vector (s a
// double, the answers bools) or four (lanes of each): keep it where s is
// within the tolerance of 1, else make it zero where s is at most tiny or
// not a number. A kept vector is never zero.
template <class D>
LUMBOX_FORCE_INLINE auto Keeps(const D& s) {
    return Narrow(AbsLanes(s - 1.0) <= kUnitTolerance);
}
template <class D>
LUMBOX_FORCE_INLINE auto Zeroes(const D& s) {
    return Not(Narrow(s > kTinySquare));  // also catches NaN
}

// Each component divided by the double length: one rounding per component,
// not a multiplication by a reciprocal.
template <class F, class D>
LUMBOX_FORCE_INLINE F Divided(const F& v, const D& len) {
    return Narrow(Widen(v) / len);
}

// The squared length over x, y, z and w.
template <class F>
LUMBOX_FORCE_INLINE auto SquaredLength4(const Xyz<F>& v, const F& w) {
    return DotWide(v, v) + Widen(w) * Widen(w);
}

}  // namespace normalization

// Normalize3 of x, y, z in float or in float lanes: written once for both, so
// that a lane gives the scalar bits by construction. The scalar returns
// early (Settled) where the lanes select, with the same values.
template <class F>
LUMBOX_FORCE_INLINE Xyz<F> NormalizedOf(const Xyz<F>& v) {
    using namespace normalization;
    const auto s = DotWide(v, v);
    const auto keep = Keeps(s);
    if (Settled(keep)) return v;
    const auto zero = Zeroes(s);
    const F none{};
    if (Settled(zero)) return {none, none, none};
    const auto len = SqrtLanes(s);
    const auto one = [&](const F& c) LUMBOX_FORCE_INLINE_LAMBDA { return zero ? none : keep ? c : Divided(c, len); };
    return {one(v.x), one(v.y), one(v.z)};
}

// Normalize4 of (v, w) by the same rule over all four components.
template <class F>
LUMBOX_FORCE_INLINE void Normalized4Of(Xyz<F>& v, F& w) {
    using namespace normalization;
    const auto s = SquaredLength4(v, w);
    const auto keep = Keeps(s);
    if (Settled(keep)) return;
    const auto zero = Zeroes(s);
    const F none{};
    if (Settled(zero)) {
        v = {none, none, none}, w = none;
        return;
    }
    const auto len = SqrtLanes(s);
    const auto one = [&](const F& c) LUMBOX_FORCE_INLINE_LAMBDA { return zero ? none : keep ? c : Divided(c, len); };
    v = {one(v.x), one(v.y), one(v.z)};
    w = one(w);
}

inline void Normalize3(Vector3& out, const Vector3& v) {
    const Xyz<float> n = NormalizedOf<float>({v.x, v.y, v.z});
    out = {n.x, n.y, n.z};
}
inline void Normalize3(Vector4& out, const Vector4& v) {
    const Xyz<float> n = NormalizedOf<float>({v.x, v.y, v.z});
    out.x = n.x, out.y = n.y, out.z = n.z;
}

// Not Normalized4Of: one vector divides its four components as the lanes of
// one division, which Normalized4Of, written for four vectors, would split
// into four. Each component is still Divided, to the same bits.
inline void Normalize4(Vector4& out, const Vector4& v) {
    using namespace normalization;
    const double s = SquaredLength4<float>({v.x, v.y, v.z}, v.w);
    if (Keeps(s)) {
        out = v;
        return;
    }
    if (Zeroes(s)) {
        out = {0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    const Floats4 q = Divided(Floats4{v.x, v.y, v.z, v.w}, std::sqrt(s));
    out = {q[0], q[1], q[2], q[3]};
}

inline void Transform4(Vector4& out, const Vector4& v, const Matrix4& m) {
    // Written out rather than looped. Each sum starts from 0.0 and adds in
    // row order, as a loop would.
    const double x = v.x, y = v.y, z = v.z, w = v.w;
    const auto column = [&](int j) {
        return float((((0.0 + x * m.m[0][j]) + y * m.m[1][j]) + z * m.m[2][j]) + w * m.m[3][j]);
    };
    out = {column(0), column(1), column(2), column(3)};
}

}  // namespace lumbox
