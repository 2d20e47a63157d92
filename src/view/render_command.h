#pragma once

#include <string>

#include "scene/camera.h"

namespace lumbox::view {

// The lumbox-render command line that writes the picture of camera at
// width x height with samples samples per pixel (to its default file).
std::string RenderCommand(const CameraSettings& camera, int width, int height, int samples);

}  // namespace lumbox::view
