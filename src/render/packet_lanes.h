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

}  // namespace lumbox::packet
