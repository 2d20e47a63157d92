#pragma once

#include <cmath>

#include "math/hot_clones.h"

// Four rays side by side in the lanes of GCC and Clang vector types. Every
// lane operation is the IEEE operation of the scalar code on that lane, so a
// lane gives the bits the scalar expression gives: sums of products are
// formed in double lanes and rounded to float lanes where the scalar code
// stores a float.

// The functions here and in the packet headers are forced inline into code
// of one instruction set, so how a 32-byte vector would be passed across a
// call on the base set (the compilers' note -Wpsabi) never matters. GCC
// checks that late, after any pop of a pragma, so the note stays off for
// every file that includes this one.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lumbox::packet {

using F4 = float __attribute__((vector_size(16)));
using D4 = double __attribute__((vector_size(32)));
using I4 = int __attribute__((vector_size(16)));  // a float comparison: 0 or -1 per lane
using M4 = decltype(D4{} < D4{});                  // a double comparison

// Element by element rather than __builtin_convertvector, which GCC 12
// splits into halves: this way it is one instruction.
LUMBOX_FORCE_INLINE D4 Wide(const F4& v) { return D4{v[0], v[1], v[2], v[3]}; }
LUMBOX_FORCE_INLINE F4 Narrow(const D4& v) { return __builtin_convertvector(v, F4); }
// A double comparison's mask as a float one.
template <class Mask>
LUMBOX_FORCE_INLINE I4 Lanes(const Mask& m) {
    return __builtin_convertvector(m, I4);
}
LUMBOX_FORCE_INLINE F4 Splat(float v) { return F4{v, v, v, v}; }

LUMBOX_FORCE_INLINE bool Any(const I4& m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }
LUMBOX_FORCE_INLINE bool All(const I4& m) { return (m[0] & m[1] & m[2] & m[3]) != 0; }

// The lesser and the greater of two values; with a NaN, the first.
template <class T>
LUMBOX_FORCE_INLINE T Least(T a, T b) {
    return b < a ? b : a;
}
template <class T>
LUMBOX_FORCE_INLINE T Most(T a, T b) {
    return b > a ? b : a;
}

// std::sqrt lane by lane: correctly rounded, as the scalar code takes it.
LUMBOX_FORCE_INLINE F4 Sqrt(const F4& v) { return F4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])}; }
LUMBOX_FORCE_INLINE D4 Sqrt(const D4& v) { return D4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])}; }

// Three components of four vectors.
struct F4x3 {
    F4 x, y, z;
};

// Dot3 of x, y, z before its rounding: ((x * x') + (y * y')) + (z * z') in double.
LUMBOX_FORCE_INLINE D4 DotWide(const F4x3& a, const F4x3& b) {
    return (Wide(a.x) * Wide(b.x) + Wide(a.y) * Wide(b.y)) + Wide(a.z) * Wide(b.z);
}

// Normalize3 lane by lane: kept within 2^-23 of unit length, zero at or
// below 2^-126 or for NaN, else each component divided by the double length
// and rounded once.
LUMBOX_FORCE_INLINE F4x3 Normalized(const F4x3& v) {
    const D4 s = DotWide(v, v);
    const D4 off = s - 1.0;
    const I4 keep = Lanes((off < 0.0 ? -off : off) <= 0x1p-23);
    const I4 zero = ~keep & ~Lanes(s > 0x1p-126);
    const D4 len = Sqrt(s);
    const F4 x = keep ? v.x : Narrow(Wide(v.x) / len);
    const F4 y = keep ? v.y : Narrow(Wide(v.y) / len);
    const F4 z = keep ? v.z : Narrow(Wide(v.z) / len);
    const F4 none{};
    return {zero ? none : x, zero ? none : y, zero ? none : z};
}

}  // namespace lumbox::packet
