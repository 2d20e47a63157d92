#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../support/built_scene.h"
#include "../support/float_bits.h"
#include "../support/room_scene.h"
#include "../support/whole_picture.h"
#include "render/picture_job.h"
#include "scene/builtin_scene.h"

namespace lumbox {
namespace {

using testing_scene::Room;
using testing_picture::RenderJob;

using PacketPathTest = testing_scene::BuiltScene;

// The packet path against one sample at a time, every float of every pixel:
// sizes that leave short packets, short blocks and short tiles, several
// sample counts, clamped and not.
TEST_F(PacketPathTest, EveryPixelAsOneSampleAtATime) {
    struct Case {
        int width, height, samples;
        bool clamp;
    };
    for (const Case c : {Case{256, 256, 1, true}, Case{37, 23, 1, false}, Case{1, 1, 2, true}, Case{100, 301, 3, false},
                         Case{65, 7, 8, true}, Case{512, 96, 2, false}}) {
        const PictureJob packets(Room(), c.width, c.height, c.samples, c.clamp);
        const PictureJob samples(Room(), c.width, c.height, c.samples, c.clamp, PictureJob::Path::kSamples);
        ASSERT_EQ(packets.TilePath(), PictureJob::Path::kPackets);
        ASSERT_EQ(samples.TilePath(), PictureJob::Path::kSamples);
        const std::vector<float> a = RenderJob(packets, 2), b = RenderJob(samples, 2);
        std::size_t differ = 0, first = a.size();
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (Bits(a[i]) == Bits(b[i])) continue;
            ++differ;
            if (first == a.size()) first = i;
        }
        EXPECT_EQ(differ, 0u) << c.width << "x" << c.height << ", " << c.samples << " samples: first at pixel "
                              << first / 3 % c.width << "," << first / 3 / c.width;
    }
}

}  // namespace
}  // namespace lumbox
