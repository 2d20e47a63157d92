#include "view/render_command.h"


#include "view/view_camera.h"

namespace lumbox::view {

std::string ShellWord(const std::string& text) {
    // Bare only what no shell splits, expands or reads as syntax.
    static const char kPlain[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./,:+@%=-";
    const bool plain = !text.empty() && text.find_first_not_of(kPlain) == std::string::npos;
    if (plain) return text;
    std::string word = "'";
    for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

std::string RenderCommand(const CameraSettings& c, int width, int height, int samples, const std::string& sceneFile) {
    std::string line = "lumbox-render";
    if (!sceneFile.empty()) line += " --scene " + ShellWord(sceneFile);
    return line + " --size " + std::to_string(width) + "x" + std::to_string(height) + " --samples " +
           std::to_string(samples) + " --eye " + VectorText(c.eye) + " --look-at " + VectorText(c.lookAt) +
           " --up " + VectorText(c.up) + " --fov " + FloatText(c.fovDegrees);
}

}  // namespace lumbox::view
