#include "view/render_command.h"

#include "view/view_camera.h"

namespace lumbox::view {

std::string RenderCommand(const CameraSettings& c, int width, int height, int samples) {
    return "lumbox-render --size " + std::to_string(width) + "x" + std::to_string(height) + " --samples " +
           std::to_string(samples) + " --eye " + VectorText(c.eye) + " --look-at " + VectorText(c.lookAt) +
           " --up " + VectorText(c.up) + " --fov " + FloatText(c.fovDegrees);
}

}  // namespace lumbox::view
