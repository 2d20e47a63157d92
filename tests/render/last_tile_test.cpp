#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "../support/built_scene.h"
#include "../support/float_bits.h"
#include "../support/room_camera.h"
#include "../support/room_scene.h"
#include "render/picture_job.h"
#include "render/trace_sample.h"
#include "scene/builtin_scene.h"

namespace lumbox {
namespace {

using testing_scene::Room;
using testing_camera::Centre;
using testing_camera::RoomView;

constexpr int kTile = 32;
static_assert(PictureJob::kTileSize == kTile, "the pictures below end in tiles of every size up to 32");

// A NaN with a payload that no rendering produces, in every float the tile
// must not touch.
constexpr std::uint32_t kSentinel = 0x7fa5a5a5u;
constexpr int kGuard = 64;  // floats kept before and after the tile's room

const char* Name(PictureJob::Path path) { return path == PictureJob::Path::kPackets ? "packets" : "samples"; }

// A buffer with room for a whole tile and a guard on either side, all sentinel.
struct TileBuffer {
    std::vector<float> floats = std::vector<float>(kGuard + kTile * kTile * 3 + kGuard, FromBits(kSentinel));
    float* Tile() { return floats.data() + kGuard; }
};

// Where the buffer differs from expected in the tile's first floats or from
// the sentinel anywhere else; empty when it does not.
std::string FirstFault(const TileBuffer& b, const std::vector<float>& expected, int w) {
    for (std::size_t i = 0; i < b.floats.size(); ++i) {
        const std::size_t at = i - kGuard;
        const bool inside = i >= kGuard && at < expected.size();
        const std::uint32_t want = inside ? Bits(expected[at]) : kSentinel;
        if (Bits(b.floats[i]) == want) continue;
        std::ostringstream s;
        if (inside)
            s << "pixel " << at / 3 % w << "," << at / 3 / w << " channel " << at % 3 << " is " << b.floats[i]
              << ", not " << expected[at];
        else
            s << "float " << int(i) - kGuard << " of the buffer, outside the tile's " << expected.size()
              << ", was written";
        return s.str();
    }
    return {};
}

using LastTileTest = testing_scene::BuiltScene;

// A picture 32 + w wide and 64 + h high ends in a tile of w x h pixels, at
// (32, 64). RenderTile fills exactly its w * h pixels, row by row, each the
// one-sample kernel at the pixel's centre through the picture's own camera,
// and no float beyond them; the packet path's blocks of 8 x 8 and its packets
// of 4 are cut short at every width and height.
TEST_F(LastTileTest, EveryPixelOfTheLastTileIsTheKernelAtItsCentreAndNothingElseIsWritten) {
    const Scene& scene = Room();
    TileBuffer buffer;
    for (int h = 1; h <= kTile; ++h) {
        for (int w = 1; w <= kTile; ++w) {
            const int width = kTile + w, height = 2 * kTile + h;
            const View view = RoomView(width, height);
            std::vector<float> expected;
            for (int y = 2 * kTile; y < height; ++y) {
                for (int x = kTile; x < width; ++x) {
                    const Vector3 c = TraceSample(view, scene, Centre(x, width), Centre(y, height));
                    expected.insert(expected.end(), {c.x, c.y, c.z});
                }
            }
            for (const PictureJob::Path path : {PictureJob::Path::kPackets, PictureJob::Path::kSamples}) {
                const PictureJob job(Room(), width, height, 1, false, path);
                ASSERT_EQ(job.TilePath(), path);
                ASSERT_EQ(job.TileCount(), 6);
                const TileRect r = job.Tile(5);
                ASSERT_TRUE(r.x0 == kTile && r.y0 == 2 * kTile && r.x1 == width && r.y1 == height)
                    << width << "x" << height << ": " << r.x0 << "," << r.y0 << " to " << r.x1 << "," << r.y1;
                buffer = TileBuffer{};
                job.RenderTile(r, buffer.Tile());
                const std::string fault = FirstFault(buffer, expected, w);
                ASSERT_TRUE(fault.empty()) << width << "x" << height << " (" << w << " x " << h << " tile), "
                                           << Name(path) << ": " << fault;
            }
        }
    }
}

// With several samples each pixel of a short tile is still its own mean:
// each sample at (pixel + offset) / size clamped, summed in order in double
// and rounded once, as the job documents.
TEST_F(LastTileTest, ShortTilesWithSeveralSamplesHoldEachPixelsOwnMean) {
    constexpr int kSamples = 3;
    const auto clamp = [](float v) { return v > 1.0f ? 1.0f : v >= 0.0f ? v : 0.0f; };
    const Scene& scene = Room();
    TileBuffer buffer;
    for (int h : {1, 3, 4, 5, 8, 9, 17, 31, 32}) {
        for (int w : {1, 2, 4, 5, 7, 8, 9, 12, 16, 25, 32}) {
            const int width = 3 * kTile + w, height = kTile + h;
            const View view = RoomView(width, height);
            const PictureJob packets(Room(), width, height, kSamples, true);
            std::vector<float> expected;
            for (int y = kTile; y < height; ++y) {
                for (int x = 3 * kTile; x < width; ++x) {
                    double sum[3] = {};
                    for (int s = 0; s < kSamples; ++s) {
                        const Vector3 c = TraceSample(view, scene, float((x + packets.OffsetX(s)) / width),
                                                      float((y + packets.OffsetY(s)) / height));
                        sum[0] += clamp(c.x), sum[1] += clamp(c.y), sum[2] += clamp(c.z);
                    }
                    for (double v : sum) expected.push_back(float(v / kSamples));
                }
            }
            for (const PictureJob::Path path : {PictureJob::Path::kPackets, PictureJob::Path::kSamples}) {
                const PictureJob job(Room(), width, height, kSamples, true, path);
                ASSERT_EQ(job.TilePath(), path);
                const TileRect r = job.Tile(job.TileCount() - 1);
                ASSERT_TRUE(r.x0 == 3 * kTile && r.y0 == kTile && r.x1 == width && r.y1 == height);
                buffer = TileBuffer{};
                job.RenderTile(r, buffer.Tile());
                const std::string fault = FirstFault(buffer, expected, w);
                ASSERT_TRUE(fault.empty()) << width << "x" << height << ", " << Name(path) << ": " << fault;
            }
        }
    }
}

}  // namespace
}  // namespace lumbox
