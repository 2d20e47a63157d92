#pragma once

#include "math/hot_clones.h"
#include "math/operations.h"
#include "render/shade_ray.h"
#include "render/view.h"
#include "scene/scene.h"

namespace lumbox {

// The point (index + offset) / count along one axis of the picture, rounded
// once to float. With offset 0.5 it is the centre of pixel index.
LUMBOX_FORCE_INLINE float PicturePoint(int index, double offset, int count) {
    return float((index + offset) / count);
}

// The centre of pixel index of count along one axis.
LUMBOX_FORCE_INLINE float PixelCentre(int index, int count) { return PicturePoint(index, 0.5, count); }

// The ray through the picture point (a, b): from its place on the near plane
// towards its place on the far plane; ray_dir is of unit length.
LUMBOX_FORCE_INLINE void PrimaryRay(const View& view, Vector4& ray_start, Vector4& ray_dir, float a, float b) {
    // Column 0 lies at x = +1 and row 0 at y = +1.
    const float x = float(-2.0 * a + 1.0);
    const float y = float(-2.0 * b + 1.0);
    // Transform4 of the near point (x, y, 0, 1) and the far point (x, y, 1, 1)
    // written out side by side: both sums start with the same two terms in the
    // same order, so that partial sum is formed once with the same bits.
    const Matrix4& m = view.invViewProj;
    const double xd = x, yd = y, zn = 0.0f, zf = 1.0f, w = 1.0f;
    float near[4], far[4];
    for (int j = 0; j < 4; ++j) {
        const double xy = (0.0 + xd * m.m[0][j]) + yd * m.m[1][j];
        near[j] = float((xy + zn * m.m[2][j]) + w * m.m[3][j]);
        far[j] = float((xy + zf * m.m[2][j]) + w * m.m[3][j]);
    }
    // Back from normalised device coordinates to world space, divided by w.
    ray_start = Vector4{near[0], near[1], near[2], near[3]} * (1.0f / near[3]);
    const Vector4 ray_to = Vector4{far[0], far[1], far[2], far[3]} * (1.0f / far[3]);

    // w is within rounding of 0, so x, y, z come out of unit length.
    ray_dir = ray_to - ray_start;
    Normalize4(ray_dir, ray_dir);
}

// The colour seen through the picture point (a, b): a from 0 at the left edge
// to 1 at the right, b from 0 at the top to 1 at the bottom. Linear and
// unclamped. The dialog's pixels, the picture jobs and the benchmarks all
// come from this one kernel. view must be made with the scene's planes.
LUMBOX_FORCE_INLINE Vector3 TraceSample(const View& view, const Scene& scene, float a, float b) {
    Vector4 ray_start, ray_dir;
    PrimaryRay(view, ray_start, ray_dir, a, b);
    return ShadeRay(scene, view.eye, ray_start, ray_dir);
}

// TraceSample called, not inlined: the picture jobs' one-sample path. Its
// walks of the mesh's hierarchy, one per octant for the nearest hit and one
// for the shadow ray, are the bulk of the render path's code; here they are
// compiled once for each instruction set, in a file of their own, rather
// than into every tile function. One call per sample is nothing beside the
// sample's rays.
Vector3 TraceSampleCloned(const View& view, const Scene& scene, float a, float b);

}  // namespace lumbox
