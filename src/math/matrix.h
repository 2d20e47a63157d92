#pragma once

namespace lumbox {

// Row-major m[row][column]. Points are row vectors multiplied on the left
// (v * M), so a translation lies in row 3.
struct Matrix4 {
    float m[4][4];
};

Matrix4 operator*(const Matrix4& a, const Matrix4& b);

}  // namespace lumbox
