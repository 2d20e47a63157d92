#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/packet_picture.h"
#include "render/render_step.h"
#include "scene/builtin_scene.h"
#include "scene/camera.h"

namespace lumbox {
namespace {

using packet::Lighting;
using packet::PacketScene;

const Lighting kLighting{{278.0f, 548.8f, 279.5f, 1.0f}, {10.0f, 9.0f, 5.0f}, {278, 273, -800},
                         {0.25f, 0.4f, 0.5f}, 10000.0f, 1.5f, 0.1f};

class PacketTraceTest : public testing::Test {
protected:
    void SetUp() override {
        BuildScene();
        const ObjectList* lists[] = {g_sphere1List, g_sphere2List, g_boxList, g_shortBlockList, g_tallBlockList};
        ASSERT_TRUE(scene.Build(lists, 5, kLighting.light));
    }
    void TearDown() override {
        g_camera.SetAspect(1);
        g_camera.Update();
        DestroyScene();
    }
    PacketScene scene;
};

TEST_F(PacketTraceTest, EveryPixelAsTheOneRayPath) {
    for (const auto& [width, height] : {std::pair{256, 256}, std::pair{37, 23}, std::pair{100, 301}}) {
        g_camera.SetAspect(float(double(width) / height));
        g_camera.Update();
        std::vector<float> rgb(3 * width * height);
        packet::TraceRect(scene, g_camera.GetInvViewProj(), kLighting, width, height, 0, 0, width, height,
                          rgb.data());
        int differ = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Vector3 c = MakePrimaryRay(float((x + 0.5) / width), float((y + 0.5) / height));
                differ += std::memcmp(&c, &rgb[3 * (y * width + x)], sizeof c) != 0;
            }
        }
        EXPECT_EQ(differ, 0) << width << " x " << height;
    }
}

}  // namespace
}  // namespace lumbox
