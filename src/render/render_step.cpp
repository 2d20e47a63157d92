#include "render/render_step.h"

#include "math/hot_clones.h"
#include "math/operations.h"
#include "render/frame_buffer.h"
#include "render/shade_ray.h"
#include "scene/builtin_scene.h"
#include "scene/camera.h"

namespace lumbox {
namespace {

bool InPicture(const RenderState& s) {
    return s.row >= 0 && s.row < kImageSize && s.column >= 0 && s.column < kImageSize;
}

// Back from normalised device coordinates to world space, divided by w.
Vector4 DivideByW(const Vector4& p) { return p * (1.0f / p.w); }

// Negative and NaN channels, which the built-in scene never produces, give 0
// rather than an undefined conversion.
inline std::uint8_t ChannelToByteInline(float v) {
    if (v > 1.0f) v = 1.0f;
    if (!(v >= 0.0f)) v = 0.0f;
    return std::uint8_t(double(v) * 255.9);
}

inline __attribute__((always_inline)) void PrimaryRayInline(Vector4& ray_start, Vector4& ray_dir, float a,
                                                            float b) {
    // Column 0 lies at x = +1 and row 0 at y = +1.
    const float x = float(-2.0 * a + 1.0);
    const float y = float(-2.0 * b + 1.0);
    // Transform4 of the near point (x, y, 0, 1) and the far point (x, y, 1, 1)
    // written out side by side: both sums start with the same two terms in the
    // same order, so that partial sum is formed once with the same bits.
    const Matrix4& m = g_camera.GetInvViewProj();
    const double xd = x, yd = y, zn = 0.0f, zf = 1.0f, w = 1.0f;
    float near[4], far[4];
    for (int j = 0; j < 4; ++j) {
        const double xy = (0.0 + xd * m.m[0][j]) + yd * m.m[1][j];
        near[j] = float((xy + zn * m.m[2][j]) + w * m.m[3][j]);
        far[j] = float((xy + zf * m.m[2][j]) + w * m.m[3][j]);
    }
    ray_start = DivideByW({near[0], near[1], near[2], near[3]});
    const Vector4 ray_to = DivideByW({far[0], far[1], far[2], far[3]});

    // w is within rounding of 0, so x, y, z come out of unit length.
    ray_dir = ray_to - ray_start;
    Normalize4(ray_dir, ray_dir);
}

LUMBOX_HOT_CLONES void PrimaryRayFast(Vector4& ray_start, Vector4& ray_dir, float a, float b) {
    PrimaryRayInline(ray_start, ray_dir, a, b);
}

// One pixel, from its ray to its bytes, in one function.
LUMBOX_HOT_CLONES void RenderPixel(std::int32_t row, std::int32_t column) {
    // The centre of the pixel.
    const float a = float((column + 0.5) / kImageSize);
    const float b = float((row + 0.5) / kImageSize);
    Vector4 ray_start, ray_dir;
    PrimaryRayInline(ray_start, ray_dir, a, b);
    const Vector3 col = ShadeRay(ray_start, ray_dir);

    std::uint8_t* px = g_frameBuffer.bytes + (row * kImageSize + column) * 4;
    px[0] = ChannelToByteInline(col.x);
    px[1] = ChannelToByteInline(col.y);
    px[2] = ChannelToByteInline(col.z);
}

}  // namespace

std::uint8_t ChannelToByte(float v) { return ChannelToByteInline(v); }

void PrimaryRay(Vector4& ray_start, Vector4& ray_dir, float a, float b) {
    PrimaryRayFast(ray_start, ray_dir, a, b);
}

Vector3 MakePrimaryRay(float a, float b) {
    Vector4 ray_start, ray_dir;
    PrimaryRayFast(ray_start, ray_dir, a, b);
    return ShadeRay(ray_start, ray_dir);
}

std::int32_t RenderStep() {
    RenderState& s = g_renderState;
    if (!s.active) return 0;
    // Refused rather than trusted, as each costs a compare: a cursor off the
    // picture would write outside the frame buffer, and a scene not built
    // (or destroyed while a render was active) has no lists to trace.
    if (!InPicture(s) || !SceneIsBuilt()) return 0;
    RenderPixel(s.row, s.column);

    if (++s.column < kImageSize) return -1;
    s.column = 0;
    if (++s.row < kImageSize) return -1;
    s.active = 0;
    return 0;
}

}  // namespace lumbox
