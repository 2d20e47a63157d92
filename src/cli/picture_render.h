#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "cli/image_encoding.h"
#include "cli/progress_bar.h"
#include "scene/builtin_scene.h"
#include "scene/scene.h"

namespace lumbox::cli {

struct PictureSettings {
    int width = 256;  // of the rendered picture, before scale
    int height = 256;
    int samples = 1;
    int threads = 1;
    int scale = 1;
    CameraSettings camera = kBuiltinCamera;  // one MakeCamera accepts at this size
    bool room = true;                        // the built-in room, not a scene file
};

// Renders scene through settings.camera into image, already allocated for its
// format at the enlarged size: tiles on settings.threads threads, each into
// its own small float buffer, converted into image (bytes by the 255.9 rule
// from clamped samples, or EXR's unclamped floats), each pixel as a
// scale x scale block. Returns false when cancel stopped it.
// *threads_rendered, if given, becomes the number of threads that rendered at
// least one tile: never more than the tiles, nor than settings.threads.
// rows_final, if given, is called on the render's threads after each tile
// with the number of rows from the top of image that are final, so that an
// encoder can take them while later ones render (PNG's bands on the same
// threads, EXR's writer beside them); it must not throw.
using RowsFinal = std::function<void(int rows, int thread)>;
bool RenderPicture(const Scene& scene, const PictureSettings& settings, OutputImage& image,
                   const std::atomic<bool>& cancel, ProgressBar& progress, int* threads_rendered = nullptr,
                   const RowsFinal& rows_final = {});

// The work of rendering pictures pictures with s and writing them in format,
// for the progress bar.
ProgressWork PictureWork(const PictureSettings& s, Format format, int pictures);

// A SHA-256 of the rendered pixels (one of each scale x scale block), as hex,
// with what it covers in *label: for a 256 x 256 byte picture of one sample
// of the room through the built-in camera the dialog's frame buffer (R, G, B, 0 per
// pixel), "frame buffer"; else the
// R, G, B bytes, "pixel bytes", or for EXR the floats little-endian, "pixel floats".
std::string PictureSha256(const PictureSettings& settings, const OutputImage& image, std::string* label);

}  // namespace lumbox::cli
