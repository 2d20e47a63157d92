#pragma once

#include <cmath>

#include "accel/bvh_layout.h"
#include "accel/directed_rounding.h"
#include "accel/face_bounds.h"
#include "math/hot_clones.h"
#include "math/lanes.h"
#include "math/vector.h"
#include "scene/packed_list.h"

namespace lumbox {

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
    bool tame;            // within the limits the boxes are proven for

    static constexpr double kMaxOrigin = kMaxBoxedCoordinate;
    static constexpr float kMaxReciprocal = 0x1p64f;

    BvhRay(const PreparedRay& ray, double rayFactor);
};

// With |1 / d| held to 2^64 a box test errs only towards entering: where d
// is so small, the ray's travel along that axis up to any distance a face
// can return is far below the slack's excess over what it covers (each is
// at least 2^-36 of the coordinates), so the clamped entry stays below and
// the clamped exit beyond every such distance.
LUMBOX_FORCE_INLINE BvhRay::BvhRay(const PreparedRay& ray, double rayFactor)
    : origin(ray.origin), direction(ray.direction), d{ray.dx4, ray.dy4, ray.dz4}, o{ray.ox4, ray.oy4, ray.oz4},
      dir{Splat(ray.direction.x), Splat(ray.direction.y), Splat(ray.direction.z)} {
    const float oc[3] = {origin.x, origin.y, origin.z};
    const float dc[3] = {direction.x, direction.y, direction.z};
    // Finite, an origin within the limit and a direction of length 1/2 to 2;
    // a NaN fails every comparison.
    const double length2 = ray.d[0] * ray.d[0] + ray.d[1] * ray.d[1] + ray.d[2] * ray.d[2];
    double largest = 0;
    bool within = length2 >= 0.25 && length2 <= 4;
    for (int k = 0; k < 3; ++k) {
        within = within && std::fabs(oc[k]) <= kMaxOrigin;
        largest = std::fmax(largest, std::fabs(oc[k]));
    }
    tame = within;
    const double slack = kRaySlack * rayFactor * largest;
    for (int k = 0; k < 3; ++k) {
        const bool negative = std::signbit(dc[k]);
        const float reciprocal = 1.0f / dc[k];
        inv[k] = Splat8(std::fabs(reciprocal) <= kMaxReciprocal ? reciprocal
                                                                  : std::copysign(kMaxReciprocal, dc[k]));
        const float up = UpToFloat(oc[k] + slack), down = DownToFloat(oc[k] - slack);
        entrySide[k] = negative ? 1 : 0;
        entryOrigin[k] = Splat8(negative ? down : up);
        exitOrigin[k] = Splat8(negative ? up : down);
    }
}

// The children of node whose boxes the ray meets within [from, to], one
// bit each, and the distance at which it enters each. The slab of each axis
// is entered by one face and left by the other; a tame ray meets no NaN
// (its reciprocal is finite and nonzero), and an empty child's infinite
// faces give an entry beyond its exit.
LUMBOX_FORCE_INLINE unsigned EnteredChildren(const BvhNode& node, const BvhRay& r, const Floats8& from,
                                             const Floats8& to, Floats8& enter) {
    const auto slab = [&](int k, Floats8& in, Floats8& out) {
        in = (node.bounds[k][r.entrySide[k]] - r.entryOrigin[k]) * r.inv[k];
        out = (node.bounds[k][1 - r.entrySide[k]] - r.exitOrigin[k]) * r.inv[k];
    };
    Floats8 inX, outX, inY, outY, inZ, outZ;
    slab(0, inX, outX);
    slab(1, inY, outY);
    slab(2, inZ, outZ);
    const auto max = [](const Floats8& a, const Floats8& b) { return a > b ? a : b; };
    const auto min = [](const Floats8& a, const Floats8& b) { return a < b ? a : b; };
    enter = max(max(inX, inY), max(inZ, from));
    const Floats8 leave = min(min(outX, outY), min(outZ, to));
    return LaneBits(enter <= leave);
}

}  // namespace lumbox
