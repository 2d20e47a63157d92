#pragma once

#include <cstdint>

namespace lumbox {

constexpr int kImageSize = 256;  // width and height in pixels

// 256 x 256 pixels of four bytes, top row first: red, green, blue and one byte
// that nothing writes. The pixel in row r, column c starts at (r * 256 + c) * 4.
struct FrameBuffer {
    alignas(64) std::uint8_t bytes[kImageSize * kImageSize * 4];
};

// The cursor of the progressive render.
struct RenderState {
    std::int32_t column;  // next pixel, 0 to 255 while active
    std::int32_t row;
    std::int32_t active;  // 1 while pixels are left; a finished render leaves row 256, column 0
};

// One static block each, at a fixed address for the whole process.
extern FrameBuffer g_frameBuffer;
extern RenderState g_renderState;

// Puts the cursor on the first pixel, marks the render active and fills the
// picture with the start-up gradient: red 255, green = column, blue = row.
void ResetRender();

// A channel clamped to [0, 1]; NaN, which the built-in scene never produces,
// gives 0 rather than an undefined conversion later.
inline float ClampChannel(float v) {
    if (v > 1.0f) v = 1.0f;
    if (!(v >= 0.0f)) v = 0.0f;
    return v;
}

// The byte a colour channel is stored as: clamped, times 255.9, truncated.
// 1 and above give 255, 0.5 gives 127, negative and NaN channels 0. Every
// picture's bytes come from this one rule.
inline std::uint8_t ChannelToByte(float v) { return std::uint8_t(double(ClampChannel(v)) * 255.9); }

// Byte 0 of the pixel in row 0, column 0; the same address on every call.
std::uint8_t* GetFrameBuffer();

}  // namespace lumbox
