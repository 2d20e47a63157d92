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

// Byte 0 of the pixel in row 0, column 0; the same address on every call.
std::uint8_t* GetFrameBuffer();

}  // namespace lumbox
