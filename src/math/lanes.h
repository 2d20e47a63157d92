#pragma once

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "math/hot_clones.h"

// Four lanes of plain IEEE arithmetic side by side (a GCC and Clang
// extension): each lane gives the bits the same scalar expression gives, so
// code written once over float and double, or over these lane types, rounds
// the same way in both.

namespace lumbox {

using Doubles4 = double __attribute__((vector_size(32)));
using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = int __attribute__((vector_size(16)));  // a comparison's result: -1 true, 0 false

// Exact widening, and narrowing rounded once per lane, for scalars and lanes
// alike.
LUMBOX_FORCE_INLINE double Widen(float v) { return v; }
LUMBOX_FORCE_INLINE Doubles4 Widen(const Floats4& v) {
    return __builtin_convertvector(v, Doubles4);
}
LUMBOX_FORCE_INLINE float Narrow(double v) { return float(v); }
LUMBOX_FORCE_INLINE Floats4 Narrow(const Doubles4& v) {
    return __builtin_convertvector(v, Floats4);
}

LUMBOX_FORCE_INLINE Floats4 Splat(float v) { return Floats4{v, v, v, v}; }
LUMBOX_FORCE_INLINE Doubles4 Splat(double v) { return Doubles4{v, v, v, v}; }

LUMBOX_FORCE_INLINE Floats4 AbsLanes(const Floats4& v) { return v < 0.0f ? -v : v; }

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

// Each lane float(v / len), the division in double: the scalar rounding of
// a normalisation, four components at once.
LUMBOX_FORCE_INLINE Floats4 DivideLanes(const Floats4& v, double len) { return Narrow(Widen(v) / len); }

}  // namespace lumbox
