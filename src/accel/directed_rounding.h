#pragma once

#include <cmath>
#include <limits>

namespace lumbox {

// The greatest float at or below v: for a float c, c > v exactly when
// c > DownToFloat(v). NaN stays NaN.
inline float DownToFloat(double v) {
    const float f = float(v);
    return double(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

// The least float at or above v: for a float c, c >= v exactly when
// c >= UpToFloat(v), and c < v exactly when c < UpToFloat(v).
inline float UpToFloat(double v) {
    const float f = float(v);
    return double(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

}  // namespace lumbox
