#include "render/shade_ray.h"

#include "scene/builtin_scene.h"
#include "scene/camera.h"

namespace lumbox {

LUMBOX_HOT_CLONES Vector3 ShadeRay(const Vector4& origin, const Vector4& direction) {
    return ShadeRay(GlobalScene(), g_camera.GetEye(), origin, direction);
}

}  // namespace lumbox
