#pragma once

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
void Normalize3(Vector3& out, const Vector3& v);
void Normalize3(Vector4& out, const Vector4& v);

// The same rule over all four components.
void Normalize4(Vector4& out, const Vector4& v);

// out_j = sum over i of v_i * M[i][j]; no division by w.
void Transform4(Vector4& out, const Vector4& v, const Matrix4& m);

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

}  // namespace lumbox
