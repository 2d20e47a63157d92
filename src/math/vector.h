#pragma once

#include <cmath>

// Single-precision vectors. Every operation rounds each component of its result
// to float; dot and cross products form their sums in double first, so that a
// whole expression is rounded once, as the picture's bytes depend on it.

namespace lumbox {

struct Vector3 {
    float x, y, z;

    Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    Vector3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
};

struct Vector4 {
    float x, y, z, w;

    Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};

inline Vector3 operator+(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 operator-(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 operator*(const Vector3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

// The x, y, z of a point taken from a 3-vector: the eye minus a hit point.
inline Vector3 operator-(const Vector3& a, const Vector4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

inline Vector4 operator+(const Vector4& a, const Vector4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Vector4 operator-(const Vector4& a, const Vector4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline Vector4 operator*(const Vector4& v, float s) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }

// The dot product before its rounding to float: the triangle's inside test
// compares this value with zero.
template <class A, class B>
inline double Dot3Wide(const A& a, const B& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// x, y, z only; a 4-vector's w is ignored.
template <class A, class B>
inline float Dot3(const A& a, const B& b) {
    return float(Dot3Wide(a, b));
}

template <class A, class B>
inline Vector3 Cross3(const A& a, const B& b) {
    return {float(double(a.y) * b.z - double(a.z) * b.y),
            float(double(a.z) * b.x - double(a.x) * b.z),
            float(double(a.x) * b.y - double(a.y) * b.x)};
}

// The square root of the float dot product.
template <class V>
inline float Length3(const V& v) {
    return std::sqrt(Dot3(v, v));
}

}  // namespace lumbox
