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

enum class Kind { kKeep, kZero, kDivide };

// What normalising does to a vector of squared length s.
inline Kind Classify(double s) {
    if (std::fabs(s - 1.0) <= kUnitTolerance) return Kind::kKeep;
    if (!(s > kTinySquare)) return Kind::kZero;  // also catches NaN
    return Kind::kDivide;
}

// Writes x, y, z only, so a 4-vector keeps its w.
template <class V>
inline void Normalize3Into(V& out, const V& v) {
    const double s = Dot3Wide(v, v);
    const Kind k = Classify(s);
    if (k == Kind::kKeep) {
        out.x = v.x, out.y = v.y, out.z = v.z;
    } else if (k == Kind::kZero) {
        out.x = out.y = out.z = 0.0f;
    } else {
        // Divide rather than multiply by a reciprocal: one rounding per component.
        const double len = std::sqrt(s);
        const float x = float(v.x / len), y = float(v.y / len), z = float(v.z / len);
        out.x = x, out.y = y, out.z = z;
    }
}

}  // namespace normalization

inline void Normalize3(Vector3& out, const Vector3& v) { normalization::Normalize3Into(out, v); }
inline void Normalize3(Vector4& out, const Vector4& v) { normalization::Normalize3Into(out, v); }

inline void Normalize4(Vector4& out, const Vector4& v) {
    using namespace normalization;
    const double s = Dot3Wide(v, v) + double(v.w) * v.w;
    const Kind k = Classify(s);
    if (k == Kind::kKeep) {
        out = v;
        return;
    }
    if (k == Kind::kZero) {
        out = {0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    const Floats4 q = DivideLanes(Floats4{v.x, v.y, v.z, v.w}, std::sqrt(s));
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
