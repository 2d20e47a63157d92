#include "render/frame_buffer.h"

namespace lumbox {

FrameBuffer g_frameBuffer;
RenderState g_renderState;

void ResetRender() {
    g_renderState.active = 1;
    g_renderState.column = 0;
    g_renderState.row = 0;
    std::uint8_t* p = g_frameBuffer.bytes;
    for (int r = 0; r < kImageSize; ++r) {
        for (int c = 0; c < kImageSize; ++c, p += 4) {
            p[0] = 255;
            p[1] = std::uint8_t(c);
            p[2] = std::uint8_t(r);
        }
    }
}

std::uint8_t* GetFrameBuffer() { return g_frameBuffer.bytes; }

}  // namespace lumbox
