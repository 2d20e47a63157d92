#pragma once

#include <cstdint>

#include "accel/bvh_layout.h"
#include "accel/bvh_ray.h"
#include "math/hot_clones.h"
#include "math/lanes.h"
#include "scene/scene_object.h"

// The triangle test of a mesh's faces, four faces of a block at once for one
// ray: the same templates as the room's triangles and the face-by-face
// search, with both sides, so every lane gives those bits.

namespace lumbox {

// The corners of the block's faces, and their normals as TriangleNormalOf
// gives them.
struct BlockFaces {
    Xyz<Floats4> v[3];
    Xyz<Floats4> n;

    LUMBOX_FORCE_INLINE explicit BlockFaces(const TriangleBlock& b)
        : v{{b.v[0][0], b.v[0][1], b.v[0][2]}, {b.v[1][0], b.v[1][1], b.v[1][2]}, {b.v[2][0], b.v[2][1], b.v[2][2]}},
          n(TriangleNormalOfCorners<Floats4>(v[0], v[1], v[2])) {}
};

// The distance of each face's plane along the ray, kMiss where the ray runs
// too nearly parallel to it.
LUMBOX_FORCE_INLINE Floats4 BlockPlaneDistance(const BlockFaces& f, const BvhRay& r) {
    const Xyz<Doubles4> n{Widen(f.n.x), Widen(f.n.y), Widen(f.n.z)};
    return TrianglePlaneDistanceOf<Sides::kBoth, Floats4, Doubles4>(r.d, r.o, n, f.v[0]);
}

// Which of the lanes in mask have their hit point at t inside their face,
// as TriangleHitAt decides it.
LUMBOX_FORCE_INLINE unsigned BlockInside(const BlockFaces& f, const BvhRay& r, const Floats4& t, unsigned mask) {
    const Xyz<Floats4> p{r.o.x + r.dir.x * t, r.o.y + r.dir.y * t, r.o.z + r.dir.z * t};
    // Edge by edge, each from a named corner: a loop over the corners kept
    // them in memory, copied there first.
    const auto outside = [&](const Xyz<Floats4>& a, const Xyz<Floats4>& c) LUMBOX_FORCE_INLINE_LAMBDA {
        return LaneBits(Narrow(OutsideEdgeOf<Floats4, Floats4>(p, a, EdgeOf(a, c), f.n)));
    };
    mask &= ~outside(f.v[0], f.v[1]);
    if (!mask) return 0;
    mask &= ~outside(f.v[1], f.v[2]);
    if (!mask) return 0;
    return mask & ~outside(f.v[2], f.v[0]);
}

// The nearest hit so far: its distance and face, and where the face lies. A
// face of -1 takes nothing at the distance itself: the caller's best is
// exclusive.
struct NearestFace {
    float t;
    std::int32_t face;
    Xyz<float> normal;
};

// Takes the lanes in mask that hit nearer than best, or at its distance by
// an earlier face: so the least (distance, face) wins, as the face-by-face
// search in face order with its strict `< best` gives it.
LUMBOX_FORCE_INLINE void NearestInBlock(const TriangleBlock& b, unsigned mask, const BvhRay& r, NearestFace& best) {
    const BlockFaces f(b);
    const Floats4 t = BlockPlaneDistance(f, r);
    mask &= LaneBits((t >= 0.0f) & (t <= best.t));
    if (!mask) return;
    mask = BlockInside(f, r, t, mask);
    for (; mask; mask &= mask - 1) {
        const int lane = __builtin_ctz(mask);
        const float tl = t[lane];
        const std::int32_t face = b.face[lane];
        if (tl < best.t || (tl == best.t && face < best.face)) best = {tl, face, {f.n.x[lane], f.n.y[lane], f.n.z[lane]}};
    }
}

// Whether a lane in mask hits at a distance t >= 0 with from <= t < below;
// from and below as UpToFloat makes them from the query's double bounds.
LUMBOX_FORCE_INLINE bool AnyInBlock(const TriangleBlock& b, unsigned mask, const BvhRay& r, float from, float below) {
    const BlockFaces f(b);
    const Floats4 t = BlockPlaneDistance(f, r);
    mask &= LaneBits((t >= 0.0f) & (t >= from) & (t < below));
    if (!mask) return false;
    return BlockInside(f, r, t, mask) != 0;
}

}  // namespace lumbox
