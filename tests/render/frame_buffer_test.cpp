#include <gtest/gtest.h>

#include "../support/whole_picture.h"
#include "render/frame_buffer.h"
#include "render/render_step.h"
#include "scene/builtin_scene.h"

namespace lumbox {
namespace {

const std::uint8_t* Pixel(int row, int column) { return GetFrameBuffer() + (row * 256 + column) * 4; }

TEST(FrameBuffer, StartsZeroedAndInactiveAtAFixedAddress) {
    // Each test runs in a process of its own: this is program start.
    EXPECT_EQ(g_renderState.active, 0);
    EXPECT_EQ(g_renderState.row, 0);
    EXPECT_EQ(g_renderState.column, 0);
    for (int i = 0; i < 256 * 256 * 4; ++i) ASSERT_EQ(GetFrameBuffer()[i], 0) << i;
    EXPECT_EQ(GetFrameBuffer(), g_frameBuffer.bytes);
    EXPECT_EQ(GetFrameBuffer(), GetFrameBuffer());
    EXPECT_EQ(sizeof g_frameBuffer, 262144u);
}

TEST(FrameBuffer, ResetPaintsTheGradient) {
    ResetRender();
    struct Case {
        int row, column;
        std::uint8_t r, g, b;
    };
    for (const Case& c : {Case{0, 0, 255, 0, 0}, Case{0, 255, 255, 255, 0}, Case{255, 0, 255, 0, 255},
                          Case{255, 255, 255, 255, 255}, Case{10, 200, 255, 200, 10}}) {
        const std::uint8_t* p = Pixel(c.row, c.column);
        EXPECT_EQ(p[0], c.r);
        EXPECT_EQ(p[1], c.g);
        EXPECT_EQ(p[2], c.b);
        EXPECT_EQ(p[3], 0);
    }
    EXPECT_EQ(g_renderState.active, 1);
}

TEST(FrameBuffer, ResetMidRenderRestartsAndRepaintsAndByteThreeStaysZero) {
    BuildScene();
    for (int i = 0; i < 3000; ++i) RenderStep();
    EXPECT_EQ(g_renderState.row, 11);
    EXPECT_NE(Pixel(0, 0)[0], 255);  // rendered: the background

    ResetRender();
    EXPECT_EQ(g_renderState.active, 1);
    EXPECT_EQ(g_renderState.row, 0);
    EXPECT_EQ(g_renderState.column, 0);
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c) {
            ASSERT_EQ(Pixel(r, c)[1], c);
            ASSERT_EQ(Pixel(r, c)[2], r);
        }

    while (RenderStep()) {
    }
    testing_picture::RenderWholePicture();
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(GetFrameBuffer()[i * 4 + 3], 0) << i;
    DestroyScene();
}

}  // namespace
}  // namespace lumbox
