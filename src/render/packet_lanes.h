#pragma once

#include <cmath>

#include "math/hot_clones.h"
#include "math/lanes.h"
#include "scene/scene_object.h"

// Four rays side by side in the lanes of GCC and Clang vector types. Every
// lane operation is the IEEE operation of the scalar code on that lane, so a
// lane gives the bits the scalar expression gives: sums of products are
// formed in double lanes and rounded to float lanes where the scalar code
// stores a float.

namespace lumbox::packet {

// The lesser and the greater of two values; with a NaN, the first.
template <class T>
LUMBOX_FORCE_INLINE T Least(T a, T b) {
    return b < a ? b : a;
}
template <class T>
LUMBOX_FORCE_INLINE T Most(T a, T b) {
    return b > a ? b : a;
}

// Dot3 of x, y, z before its rounding: ((x * x') + (y * y')) + (z * z') in double.
LUMBOX_FORCE_INLINE Doubles4 DotWide(const Xyz<Floats4>& a, const Xyz<Floats4>& b) {
    return (Widen(a.x) * Widen(b.x) + Widen(a.y) * Widen(b.y)) + Widen(a.z) * Widen(b.z);
}

// Normalize3 lane by lane: kept within 2^-23 of unit length, zero at or
// below 2^-126 or for NaN, else each component divided by the double length
// and rounded once.
LUMBOX_FORCE_INLINE Xyz<Floats4> Normalized(const Xyz<Floats4>& v) {
    const Doubles4 s = DotWide(v, v);
    const Doubles4 off = s - 1.0;
    const Ints4 keep = Narrow((off < 0.0 ? -off : off) <= 0x1p-23);
    const Ints4 zero = ~keep & ~Narrow(s > 0x1p-126);
    const Doubles4 len = SqrtLanes(s);
    const Floats4 x = keep ? v.x : Narrow(Widen(v.x) / len);
    const Floats4 y = keep ? v.y : Narrow(Widen(v.y) / len);
    const Floats4 z = keep ? v.z : Narrow(Widen(v.z) / len);
    const Floats4 none{};
    return {zero ? none : x, zero ? none : y, zero ? none : z};
}

}  // namespace lumbox::packet
