#pragma once

// The functions on the render path are compiled twice, for AVX2 and for the
// base instruction set, and the loader picks one by the processor. Both give
// the same bits: every operation is IEEE arithmetic rounded as written, AVX2
// brings no fused multiply-add, and contraction stays off in every build.
// Wider registers and three-operand instructions only mean fewer of them.
// Only the tile function and the public entry points carry it; everything
// they call is LUMBOX_FORCE_INLINE, so that it is compiled into each clone.
// GCC only: Clang 14 gives the dispatcher of a cloned member function a
// name its callers in other files do not link against.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
#define LUMBOX_HOT_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define LUMBOX_HOT_CLONES
#endif

// Inlined into every caller even when the compiler's estimate says no: the
// helpers of the queries run for every ray and list, and a call would keep
// them out of their caller's instruction set.
#if defined(__GNUC__) || defined(__clang__)
#define LUMBOX_FORCE_INLINE inline __attribute__((always_inline))
#define LUMBOX_FORCE_INLINE_LAMBDA __attribute__((always_inline))
#else
#define LUMBOX_FORCE_INLINE inline
#define LUMBOX_FORCE_INLINE_LAMBDA
#endif
