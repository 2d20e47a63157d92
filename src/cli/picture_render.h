#pragma once

#include <atomic>
#include <string>

#include "cli/image_encoding.h"
#include "cli/progress_bar.h"

namespace lumbox::cli {

struct PictureSettings {
    int width = 256;  // of the rendered picture, before scale
    int height = 256;
    int samples = 1;
    int threads = 1;
    int scale = 1;
};

// Renders the built-in scene into image, already allocated for its format at
// the enlarged size: tiles on settings.threads threads, each into its own
// small float buffer, converted into image (bytes by the 255.9 rule from
// clamped samples, or EXR's unclamped floats), each pixel as a scale x scale
// block. The scene must be built. Returns false when cancel stopped it.
bool RenderPicture(const PictureSettings& settings, OutputImage& image, const std::atomic<bool>& cancel,
                   ProgressBar& progress);

// A SHA-256 of the rendered pixels (one of each scale x scale block), as hex,
// with what it covers in *label: for a 256 x 256 byte picture of one sample
// the dialog's frame buffer (R, G, B, 0 per pixel), "frame buffer"; else the
// R, G, B bytes, "pixel bytes", or for EXR the floats little-endian, "pixel floats".
std::string PictureSha256(const PictureSettings& settings, const OutputImage& image, std::string* label);

}  // namespace lumbox::cli
