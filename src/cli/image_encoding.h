#pragma once

#include <cstdint>
#include <string>

namespace lumbox::cli {

// Both encoders read a frame buffer laid out as the core's (256 x 256 pixels of
// R, G, B and an unused byte, top row first) and enlarge each pixel to a
// scale x scale block, scale from 1 to 16. The colour bytes pass through
// unchanged: no alpha, gamma or colour profile is added.

// Binary PPM (P6), maximum value 255.
std::string EncodePpm(const std::uint8_t* frame, int scale);

// 8-bit RGB PNG. Returns an empty string if the encoder fails.
std::string EncodePng(const std::uint8_t* frame, int scale);

// True when the name ends in ".ppm", in any case.
bool WantsPpm(const std::string& path);

}  // namespace lumbox::cli
