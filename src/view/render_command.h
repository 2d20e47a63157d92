#pragma once

#include <string>

#include "scene/camera.h"

namespace lumbox::view {

// The lumbox-render command line that writes the picture of camera at
// width x height with samples samples per pixel (to its default file): of the
// room when sceneFile is empty, else of that scene file, which should be an
// absolute name so that the line works from any folder.
std::string RenderCommand(const CameraSettings& camera, int width, int height, int samples,
                          const std::string& sceneFile = {});

// text as one word of a POSIX shell: as it stands when it holds only
// characters no shell treats specially, else in single quotes, each quote
// within written '\''.
std::string ShellWord(const std::string& text);

}  // namespace lumbox::view
