#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "../support/built_scene.h"
#include "../support/whole_picture.h"
#include "render/frame_buffer.h"
#include "render/render_step.h"
#include "render/shade_ray.h"
#include "render/trace_sample.h"
#include "scene/builtin_scene.h"

namespace lumbox {
namespace {

using RenderStepTest = testing_scene::BuiltScene;

std::vector<std::uint8_t> Snapshot() { return {GetFrameBuffer(), GetFrameBuffer() + sizeof g_frameBuffer}; }

const std::uint8_t* Pixel(int row, int column) { return GetFrameBuffer() + (row * 256 + column) * 4; }

TEST_F(RenderStepTest, CursorWalksEveryPixelOnceThenStopsForGood) {
    ResetRender();
    for (int i = 0; i < 65535; ++i) {
        ASSERT_EQ(g_renderState.row, i / 256);
        ASSERT_EQ(g_renderState.column, i % 256);
        ASSERT_EQ(RenderStep(), -1) << i;
    }
    EXPECT_EQ(RenderStep(), 0);
    EXPECT_EQ(g_renderState.active, 0);
    EXPECT_EQ(g_renderState.row, 256);
    EXPECT_EQ(g_renderState.column, 0);

    const auto done = Snapshot();
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(RenderStep(), 0);
    EXPECT_EQ(Snapshot(), done);
    EXPECT_EQ(g_renderState.row, 256);
}

TEST(RenderStepInactive, DoesNothingBeforeTheFirstReset) {
    BuildScene();
    g_renderState = {};  // as at program start
    const auto before = Snapshot();
    EXPECT_EQ(RenderStep(), 0);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(g_renderState.column, 0);
    DestroyScene();
}

// Guards outside the callers' contract: a step without a scene or with the
// cursor off the picture returns 0 and touches nothing.
TEST(RenderStepGuards, WithoutAScene) {
    BuildScene();  // leaves the render active
    DestroyScene();
    EXPECT_EQ(g_renderState.active, 1);
    const auto before = Snapshot();
    EXPECT_EQ(RenderStep(), 0);
    EXPECT_EQ(Snapshot(), before);

    ResetRender();  // a new render, still with no scene
    const auto gradient = Snapshot();
    EXPECT_EQ(RenderStep(), 0);
    EXPECT_EQ(Snapshot(), gradient);
    EXPECT_EQ(g_renderState.row, 0);
    EXPECT_EQ(g_renderState.column, 0);
}

struct Cursor {
    std::int32_t row, column;
};

class OffPictureCursor : public RenderStepTest, public testing::WithParamInterface<Cursor> {};

TEST_P(OffPictureCursor, IsRefused) {
    ResetRender();
    g_renderState.row = GetParam().row;
    g_renderState.column = GetParam().column;
    const auto before = Snapshot();
    EXPECT_EQ(RenderStep(), 0);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(g_renderState.row, GetParam().row);
    EXPECT_EQ(g_renderState.column, GetParam().column);
}

INSTANTIATE_TEST_SUITE_P(Cases, OffPictureCursor,
                         testing::Values(Cursor{256, 0}, Cursor{0, 256}, Cursor{-1, 0}, Cursor{0, -1},
                                         Cursor{255, 256}, Cursor{300, 300},
                                         Cursor{std::numeric_limits<std::int32_t>::max(), 0},
                                         Cursor{std::numeric_limits<std::int32_t>::min(),
                                                std::numeric_limits<std::int32_t>::min()}));

struct ByteCase {
    float channel;
    std::uint8_t byte;
};

class ChannelBytes : public testing::TestWithParam<ByteCase> {};

TEST_P(ChannelBytes, ClampAtOneTimes2559Truncated) {
    EXPECT_EQ(ChannelToByte(GetParam().channel), GetParam().byte) << GetParam().channel;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelBytes,
    testing::Values(ByteCase{0, 0}, ByteCase{0.5f, 127}, ByteCase{1, 255}, ByteCase{1.5f, 255},
                    ByteCase{100, 255}, ByteCase{0.25f, 63}, ByteCase{0.4f, 102},
                    ByteCase{0.999f, 255},                        // 255.64
                    ByteCase{float(1 / 255.9) * 0.999f, 0}, ByteCase{float(1 / 255.9) * 1.001f, 1},
                    ByteCase{-0.5f, 0}, ByteCase{std::numeric_limits<float>::quiet_NaN(), 0},
                    ByteCase{std::numeric_limits<float>::infinity(), 255}));

TEST_F(RenderStepTest, CornerPixelRaysStartNearTheEyeAndSpreadSymmetrically) {
    struct Case {
        int row, column;
        float dx, dy;
    };
    for (const Case& c : {Case{0, 0, 0.356f, 0.356f}, Case{255, 255, -0.356f, -0.356f},
                          Case{0, 255, -0.356f, 0.356f}, Case{255, 0, 0.356f, -0.356f}}) {
        Vector4 start, dir;
        PrimaryRay(start, dir, PixelCentre(c.column, 256), PixelCentre(c.row, 256));
        EXPECT_NEAR(dir.x, c.dx, 0.002f) << c.row << "," << c.column;
        EXPECT_NEAR(dir.y, c.dy, 0.002f);
        EXPECT_NEAR(dir.z, 0.864f, 0.002f);
        EXPECT_NEAR(Length3(dir), 1.0f, 1e-6f);
        if (c.row == 0 && c.column == 0) {
            EXPECT_NEAR(start.x, 278.004f, 1e-3f);
            EXPECT_NEAR(start.y, 273.004f, 1e-3f);
            EXPECT_NEAR(start.z, -799.99f, 1e-3f);
            EXPECT_NEAR(start.w, 1.0f, 1e-6f);
        }
    }
}

TEST_F(RenderStepTest, FinishedPictureShowsTheRoomTheRightWayRound) {
    testing_picture::RenderWholePicture();
    // Corners see past the open room: the background bytes.
    for (const auto& rc : {std::pair{0, 0}, std::pair{255, 255}, std::pair{0, 255}}) {
        const std::uint8_t* p = Pixel(rc.first, rc.second);
        EXPECT_EQ(p[0], 63);
        EXPECT_EQ(p[1], 102);
        EXPECT_EQ(p[2], 127);
    }
    // Red wall in the left half, blue wall in the right half, at mid height.
    int red = 0, blue = 0;
    for (int c = 0; c < 128; ++c) {
        const std::uint8_t* left = Pixel(128, c);
        const std::uint8_t* right = Pixel(128, 255 - c);
        red += left[0] > 2 * left[2] && left[0] > 2 * left[1];
        blue += right[2] > 2 * right[0] && right[2] > 2 * right[1];
    }
    EXPECT_GT(red, 20);
    EXPECT_GT(blue, 20);
    // The lamp, white, near the top centre.
    const std::uint8_t* lamp = Pixel(48, 128);
    EXPECT_EQ(lamp[0], 255);
    EXPECT_EQ(lamp[1], 255);
    EXPECT_EQ(lamp[2], 255);
}

}  // namespace
}  // namespace lumbox
