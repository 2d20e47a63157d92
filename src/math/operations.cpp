#include "math/operations.h"

#include <cmath>

namespace lumbox {
namespace {

struct Double3 {
    double x, y, z;
};

Double3 Normalized(const Double3& v) {
    const double s = v.x * v.x + v.y * v.y + v.z * v.z;
    if (normalization::Keeps(s)) return v;
    if (normalization::Zeroes(s)) return {0.0, 0.0, 0.0};
    const double len = std::sqrt(s);
    return {v.x / len, v.y / len, v.z / len};
}

Double3 Cross(const Double3& a, const Double3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Dot(const Double3& a, const Double3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Double3 Wide(const Vector3& v) { return {v.x, v.y, v.z}; }

}  // namespace

void Multiply(Matrix4& out, const Matrix4& a, const Matrix4& b) {
    Matrix4 r;  // out may alias a or b
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += double(a.m[i][k]) * b.m[k][j];
            r.m[i][j] = float(sum);
        }
    }
    out = r;
}

Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
    Matrix4 r;
    Multiply(r, a, b);
    return r;
}

bool Inverse(Matrix4& out, float* det, const Matrix4& m) {
    double a[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) a[i][j] = m.m[i][j];

    // 2 x 2 minors of the top two rows (s) and of the bottom two rows (c).
    const double s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const double s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const double s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const double s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const double s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const double s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const double c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const double c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const double c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const double c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const double c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const double c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];

    const double d = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (det) *det = float(d);
    if (d == 0.0 || !std::isfinite(float(1.0 / d))) return false;

    // The adjugate, entry by entry; each is divided by d and rounded once.
    const double adj[4][4] = {
        {a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3, -a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3,
         a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3, -a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3},
        {-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1, a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1,
         -a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1, a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1},
        {a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0, -a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0,
         a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0, -a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0},
        {-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0, a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0,
         -a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0, a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0},
    };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out.m[i][j] = float(adj[i][j] / d);
    return true;
}

void MakeLookAt(Matrix4& out, const Vector3& eye, const Vector3& at, const Vector3& up) {
    const Double3 e = Wide(eye);
    const Double3 z = Normalized({double(at.x) - e.x, double(at.y) - e.y, double(at.z) - e.z});
    const Double3 x = Normalized(Cross(Wide(up), z));
    const Double3 y = Cross(z, x);
    const double r[4][4] = {
        {x.x, y.x, z.x, 0.0},
        {x.y, y.y, z.y, 0.0},
        {x.z, y.z, z.z, 0.0},
        {-Dot(x, e), -Dot(y, e), -Dot(z, e), 1.0},
    };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out.m[i][j] = float(r[i][j]);
}

void MakePerspective(Matrix4& out, float fov, float aspect, float zn, float zf) {
    // Only the half angle, its cosine and its sine are rounded to float.
    const float h = fov * 0.5f;
    const float cos_h = float(std::cos(double(h)));
    const float sin_h = float(std::sin(double(h)));
    const double cot = double(cos_h) / sin_h;
    const double q = double(zf) / (double(zf) - zn);
    out = Matrix4{{
        {float(cot / aspect), 0.0f, 0.0f, 0.0f},
        {0.0f, float(cot), 0.0f, 0.0f},
        {0.0f, 0.0f, float(q), 1.0f},
        {0.0f, 0.0f, float(-q * zn), 0.0f},
    }};
}

}  // namespace lumbox
