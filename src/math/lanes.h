#pragma once

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <cmath>
#include <type_traits>

#include "math/hot_clones.h"

// Four lanes of plain IEEE arithmetic side by side (a GCC and Clang
// extension): each lane gives the bits the same scalar expression gives, so
// code written once over float and double, or over these lane types, rounds
// the same way in both.

namespace lumbox {

using Doubles4 = double __attribute__((vector_size(32)));
using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = int __attribute__((vector_size(16)));  // a comparison's result: -1 true, 0 false
using Masks4 = decltype(Doubles4{} < Doubles4{});    // the same of a comparison of doubles
using Floats8 = float __attribute__((vector_size(32)));  // eight lanes, for tests of one ray against eight boxes
using Ints8 = int __attribute__((vector_size(32)));

// Three components of one vector, or of four vectors side by side.
template <class T>
struct Xyz {
    T x, y, z;
};

// Exact widening, and narrowing rounded once per lane, for scalars and lanes
// alike; a value already wide stays as it is.
LUMBOX_FORCE_INLINE double Widen(float v) { return v; }
LUMBOX_FORCE_INLINE double Widen(double v) { return v; }
LUMBOX_FORCE_INLINE const Doubles4& Widen(const Doubles4& v) { return v; }
// Element by element: GCC 12 splits __builtin_convertvector of this into
// halves and a spill, but makes this one instruction.
LUMBOX_FORCE_INLINE Doubles4 Widen(const Floats4& v) { return Doubles4{v[0], v[1], v[2], v[3]}; }
// The scalar rounding goes through an empty asm that GCC cannot see into:
// GCC 12's SLP vectoriser otherwise may drop the rounding of a value that is
// widened again (a cross product's component squared in double, say), and
// use the unrounded double, which changes results.
LUMBOX_FORCE_INLINE float Narrow(double v) {
    float f = float(v);
#if defined(__SSE__)
    __asm__("" : "+x"(f));
#else
    __asm__("" : "+g"(f));
#endif
    return f;
}
LUMBOX_FORCE_INLINE Floats4 Narrow(const Doubles4& v) {
    return __builtin_convertvector(v, Floats4);
}

// A comparison of doubles as one of floats; a scalar's bool stays as it is.
LUMBOX_FORCE_INLINE bool Narrow(bool m) { return m; }
// The lower half of each lane, which is all ones or all zeros as the whole:
// a shuffle, where GCC converts a comparison's mask lane by lane.
LUMBOX_FORCE_INLINE Ints4 Narrow(const Masks4& m) {
    using Halves = int __attribute__((vector_size(32)));
    const Halves h = __builtin_bit_cast(Halves, m);
    return __builtin_shufflevector(h, h, 0, 2, 4, 6);
}

LUMBOX_FORCE_INLINE Floats4 Splat(float v) { return Floats4{v, v, v, v}; }
// A vector plus a scalar fills every lane: one broadcast, where GCC builds
// a list of eight lane by lane.
LUMBOX_FORCE_INLINE Floats8 Splat8(float v) { return Floats8{} + v; }
LUMBOX_FORCE_INLINE Doubles4 Splat(double v) { return Doubles4{v, v, v, v}; }

// v as a T: itself for float, in every lane for Floats4.
template <class T>
LUMBOX_FORCE_INLINE T Fill(float v) {
    if constexpr (std::is_same_v<T, float>) {
        return v;
    } else {
        return Splat(v);
    }
}

// The logic of comparisons' results, a bool for scalars and a mask for lanes.
LUMBOX_FORCE_INLINE bool Not(bool m) { return !m; }
LUMBOX_FORCE_INLINE Ints4 Not(const Ints4& m) { return ~m; }
LUMBOX_FORCE_INLINE bool Both(bool a, bool b) { return a && b; }
LUMBOX_FORCE_INLINE Ints4 Both(const Ints4& a, const Ints4& b) { return a & b; }
LUMBOX_FORCE_INLINE bool Either(bool a, bool b) { return a || b; }
LUMBOX_FORCE_INLINE Ints4 Either(const Ints4& a, const Ints4& b) { return a | b; }

LUMBOX_FORCE_INLINE Floats4 AbsLanes(const Floats4& v) { return v < 0.0f ? -v : v; }
LUMBOX_FORCE_INLINE double AbsLanes(double v) { return std::fabs(v); }
LUMBOX_FORCE_INLINE Doubles4 AbsLanes(const Doubles4& v) { return v < 0.0 ? -v : v; }

// Whether the sign bit is clear: true for +0, false for -0.
LUMBOX_FORCE_INLINE bool SignClear(float v) { return !std::signbit(v); }
LUMBOX_FORCE_INLINE Ints4 SignClear(const Floats4& v) { return (Ints4)v >= 0; }

// The dot product of x, y, z before its rounding: ((x * x') + (y * y')) +
// (z * z') with every factor widened to double.
template <class A, class B>
LUMBOX_FORCE_INLINE auto DotWide(const Xyz<A>& a, const Xyz<B>& b) {
    return (Widen(a.x) * Widen(b.x) + Widen(a.y) * Widen(b.y)) + Widen(a.z) * Widen(b.z);
}

// The largest and the smallest lane, by halves. A NaN lane either drops out
// or makes the result NaN.
LUMBOX_FORCE_INLINE float MaxOfLanes(const Floats4& v) {
    const Floats4 h = __builtin_shufflevector(v, v, 2, 3, 0, 1);
    const Floats4 m = v < h ? h : v;
    const Floats4 q = __builtin_shufflevector(m, m, 1, 0, 3, 2);
    return (m < q ? q : m)[0];
}

LUMBOX_FORCE_INLINE float MinOfLanes(const Floats4& v) {
    const Floats4 h = __builtin_shufflevector(v, v, 2, 3, 0, 1);
    const Floats4 m = h < v ? h : v;
    const Floats4 q = __builtin_shufflevector(m, m, 1, 0, 3, 2);
    return (q < m ? q : m)[0];
}

// One bit per lane of a comparison's result, lane 0 lowest.
LUMBOX_FORCE_INLINE unsigned LaneBits(const Ints4& mask) {
#if defined(__SSE__)
    return unsigned(_mm_movemask_ps(reinterpret_cast<__m128>(mask)));
#else
    return unsigned(mask[0] & 1) | unsigned(mask[1] & 2) | unsigned(mask[2] & 4) | unsigned(mask[3] & 8);
#endif
}


// One bit per lane of eight, lane 0 lowest.
LUMBOX_FORCE_INLINE unsigned LaneBits(const Ints8& mask) {
    const Ints4 low = __builtin_shufflevector(mask, mask, 0, 1, 2, 3);
    const Ints4 high = __builtin_shufflevector(mask, mask, 4, 5, 6, 7);
    return LaneBits(low) | LaneBits(high) << 4;
}

LUMBOX_FORCE_INLINE bool AnyLane(const Ints4& m) { return LaneBits(m) != 0; }
LUMBOX_FORCE_INLINE bool AllLanes(const Ints4& m) { return LaneBits(m) == 15u; }

// Where code written once for both may leave early: m itself for a scalar,
// which branches, and false for lanes, which select in every lane instead.
LUMBOX_FORCE_INLINE bool Settled(bool m) { return m; }
LUMBOX_FORCE_INLINE bool Settled(const Ints4&) { return false; }

// One bit per lane of a comparison of doubles, lane 0 lowest.
LUMBOX_FORCE_INLINE unsigned LaneBits(const Masks4& m) {
    return unsigned(m[0] & 1) | unsigned(m[1] & 2) | unsigned(m[2] & 4) | unsigned(m[3] & 8);
}

// std::sqrt lane by lane, correctly rounded as the scalar one. Compiled
// without errno semantics (see src/CMakeLists.txt) it is one instruction.
LUMBOX_FORCE_INLINE float SqrtLanes(float v) { return std::sqrt(v); }
LUMBOX_FORCE_INLINE double SqrtLanes(double v) { return std::sqrt(v); }
LUMBOX_FORCE_INLINE Floats4 SqrtLanes(const Floats4& v) {
    return Floats4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
}
LUMBOX_FORCE_INLINE Doubles4 SqrtLanes(const Doubles4& v) {
    return Doubles4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
}

}  // namespace lumbox
