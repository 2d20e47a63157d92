#pragma once

#include <cmath>
#include <cstddef>

#include "accel/bvh_layout.h"
#include "accel/directed_rounding.h"
#include "accel/face_bounds.h"
#include "math/hot_clones.h"
#include "math/lanes.h"
#include "math/vector.h"
#include "scene/packed_list.h"

namespace lumbox {

// Where in a node the face of axis k a ray of the octant enters (or leaves)
// a box by lies, in bytes.
constexpr std::size_t SlabFaceAt(int octant, int k, bool entry) {
    const int entrySide = octant >> k & 1;
    return offsetof(BvhNode, bounds) + sizeof(Floats8) * std::size_t(2 * k + (entry ? entrySide : 1 - entrySide));
}

// A ray made ready for the hierarchy: its components in lanes for the lane
// tests of four faces, and for the box tests the reciprocal direction and
// the origin shifted by the ray's slack, towards the far side of each box
// for its entry and towards the near side for its exit, so that each box
// counts as grown by the slack (see face_bounds.h).
struct BvhRay {
    Vector4 origin;
    Vector4 direction;
    Xyz<Doubles4> d;      // the direction widened
    Xyz<Floats4> o;       // the origin
    Xyz<Floats4> dir;     // the direction
    Floats8 inv[3];       // 1 / d per axis, its size held to at most 2^64
    Floats8 entryOrigin[3], exitOrigin[3];
    int entrySide[3];     // which face of a box the ray enters it by: 0 lower, 1 upper
    int octant;           // the entry sides as bits, x lowest
    std::size_t entryAt[3], exitAt[3];  // where in a node those faces lie, in bytes
    bool tame;            // within the limits the boxes are proven for

    static constexpr double kMaxOrigin = kMaxBoxedCoordinate;
    static constexpr float kMaxReciprocal = 0x1p64f;

    BvhRay(const Vector4& origin, const Vector4& direction, double rayFactor);
};

// The slack grows each box by at least kRaySlack * rayFactor times the
// origin's largest coordinate: an eighth more is added before the shifted
// origin is rounded to the nearest float, which covers that rounding (an
// origin so near 0 that its slack underflows needs none: the boxes' own
// margin covers its rounding). With |1 / d| held to 2^64 a box test errs
// only towards entering: where d is so small, the ray's travel along that
// axis up to any distance a face can return is far below the excess of the
// margins and the slack over what they cover (each at least 2^-36 of the
// coordinates), so the clamped entry stays below and the clamped exit beyond
// every such distance.
LUMBOX_FORCE_INLINE BvhRay::BvhRay(const Vector4& origin_, const Vector4& direction_, double rayFactor)
    : origin(origin_), direction(direction_),
      d{Splat(double(direction_.x)), Splat(double(direction_.y)), Splat(double(direction_.z))},
      o{Splat(origin_.x), Splat(origin_.y), Splat(origin_.z)},
      dir{Splat(direction_.x), Splat(direction_.y), Splat(direction_.z)} {
    const float oc[3] = {origin.x, origin.y, origin.z};
    const float dc[3] = {direction.x, direction.y, direction.z};
    // Finite, an origin within the limit and a direction of length 1/2 to 2;
    // a NaN fails every comparison.
    const double length2 = double(dc[0]) * dc[0] + double(dc[1]) * dc[1] + double(dc[2]) * dc[2];
    const auto larger = [](float a, float b) LUMBOX_FORCE_INLINE_LAMBDA { return a > b ? a : b; };
    const float largest = larger(std::fabs(oc[0]), larger(std::fabs(oc[1]), std::fabs(oc[2])));
    tame = length2 >= 0.25 && length2 <= 4 && std::fabs(oc[0]) <= float(kMaxOrigin) &&
           std::fabs(oc[1]) <= float(kMaxOrigin) && std::fabs(oc[2]) <= float(kMaxOrigin);
    const float slack = float(1.125 * kRaySlack * rayFactor * largest);
    for (int k = 0; k < 3; ++k) {
        const bool negative = std::signbit(dc[k]);
        // Clamped by comparisons: std::fmin and std::fmax are calls. Only a
        // NaN, which no tame ray has, passes through unclamped.
        const float reciprocal = 1.0f / dc[k];
        const float clamped = reciprocal < -kMaxReciprocal ? -kMaxReciprocal
                              : reciprocal > kMaxReciprocal ? kMaxReciprocal
                                                            : reciprocal;
        inv[k] = Splat8(clamped);
        const float up = oc[k] + slack, down = oc[k] - slack;
        entrySide[k] = negative ? 1 : 0;
        entryAt[k] = SlabFaceAt(entrySide[k] << k, k, true);
        exitAt[k] = SlabFaceAt(entrySide[k] << k, k, false);
        entryOrigin[k] = Splat8(negative ? down : up);
        exitOrigin[k] = Splat8(negative ? up : down);
    }
    octant = entrySide[0] | entrySide[1] << 1 | entrySide[2] << 2;
}


// The children of node whose boxes the ray meets within [from, to], one
// bit each, and the distance at which it enters each. The slab of each axis
// is entered by one face and left by the other; a tame ray meets no NaN
// (its reciprocal is finite and nonzero), and an empty child's infinite
// faces give an entry beyond its exit. kOctant, where given, must be the
// ray's octant: its faces' places are then constants, not loaded per node.
template <int kOctant = -1>
LUMBOX_FORCE_INLINE unsigned EnteredChildren(const BvhNode& node, const BvhRay& r, const Floats8& from,
                                             const Floats8& to, Floats8& enter) {
    const char* base = reinterpret_cast<const char*>(&node);
    const auto face = [base](std::size_t at) LUMBOX_FORCE_INLINE_LAMBDA {
        return *reinterpret_cast<const Floats8*>(base + at);
    };
    const auto slab = [&](int k, Floats8& in, Floats8& out) LUMBOX_FORCE_INLINE_LAMBDA {
        if constexpr (kOctant < 0) {
            in = (face(r.entryAt[k]) - r.entryOrigin[k]) * r.inv[k];
            out = (face(r.exitAt[k]) - r.exitOrigin[k]) * r.inv[k];
        } else {
            in = (face(SlabFaceAt(kOctant, k, true)) - r.entryOrigin[k]) * r.inv[k];
            out = (face(SlabFaceAt(kOctant, k, false)) - r.exitOrigin[k]) * r.inv[k];
        }
    };
    Floats8 inX, outX, inY, outY, inZ, outZ;
    slab(0, inX, outX);
    slab(1, inY, outY);
    slab(2, inZ, outZ);
    const auto max = [](const Floats8& a, const Floats8& b) LUMBOX_FORCE_INLINE_LAMBDA { return a > b ? a : b; };
    const auto min = [](const Floats8& a, const Floats8& b) LUMBOX_FORCE_INLINE_LAMBDA { return a < b ? a : b; };
    enter = max(max(inX, inY), max(inZ, from));
    const Floats8 leave = min(min(outX, outY), min(outZ, to));
    return LaneBits(enter <= leave);
}

}  // namespace lumbox
