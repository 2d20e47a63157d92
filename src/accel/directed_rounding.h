#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace lumbox {

// The float one step from f towards +infinity (up) or -infinity; f must be
// finite. Stepping the bits, as std::nextafter does, without its call.
inline float StepFloat(float f, bool up) {
    if (f == 0) return up ? std::numeric_limits<float>::denorm_min() : -std::numeric_limits<float>::denorm_min();
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    bits += (f > 0) == up ? 1 : std::uint32_t(-1);
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The greatest float at or below v: for a float c, c > v exactly when
// c > DownToFloat(v). NaN stays NaN.
inline float DownToFloat(double v) {
    const float f = float(v);
    return double(f) > v ? (std::isinf(f) ? std::numeric_limits<float>::max() : StepFloat(f, false)) : f;
}

// The least float at or above v: for a float c, c >= v exactly when
// c >= UpToFloat(v), and c < v exactly when c < UpToFloat(v).
inline float UpToFloat(double v) {
    const float f = float(v);
    return double(f) < v ? (std::isinf(f) ? -std::numeric_limits<float>::max() : StepFloat(f, true)) : f;
}

}  // namespace lumbox
