#include "render/render_step.h"

#include "render/frame_buffer.h"
#include "scene/builtin_scene.h"

namespace lumbox {
namespace {

bool InPicture(const RenderState& s) {
    return s.row >= 0 && s.row < kImageSize && s.column >= 0 && s.column < kImageSize;
}

}  // namespace

void BuildScene() {
    BuildRoomGlobals();
    ResetRender();
}

LUMBOX_HOT_CLONES void PrimaryRay(Vector4& ray_start, Vector4& ray_dir, float a, float b) {
    PrimaryRay(ViewOf(g_camera), ray_start, ray_dir, a, b);
}

// One pixel, from its ray to its bytes, in one function.
LUMBOX_HOT_CLONES std::int32_t RenderStep() {
    RenderState& s = g_renderState;
    if (!s.active) return 0;
    // Refused rather than trusted, as each costs a compare: a cursor off the
    // picture would write outside the frame buffer, and a scene not built
    // (or destroyed while a render was active) has no lists to trace.
    if (!InPicture(s) || !SceneIsBuilt()) return 0;
    const Vector3 col = MakePrimaryRay(PixelCentre(s.column, kImageSize), PixelCentre(s.row, kImageSize));
    std::uint8_t* px = g_frameBuffer.bytes + (s.row * kImageSize + s.column) * 4;
    px[0] = ChannelToByte(col.x);
    px[1] = ChannelToByte(col.y);
    px[2] = ChannelToByte(col.z);

    if (++s.column < kImageSize) return -1;
    s.column = 0;
    if (++s.row < kImageSize) return -1;
    s.active = 0;
    return 0;
}

}  // namespace lumbox
