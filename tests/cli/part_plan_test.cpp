// The part rule and the cover check, in-process: whole tiles, an exact cover,
// nearly equal areas, and the overlaps and gaps the merge must name.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cli/part_cover.h"
#include "cli/part_plan.h"

namespace {

using namespace lumbox;
using namespace lumbox::cli;

// Part edges are checked against this tile size, which is 32: the 256-wide cases below are eight
// tiles across.
constexpr int kTile = PictureJob::kTileSize;

// Pixels in a rect whose x1 and y1 are exclusive. The cast is on the first factor, so the product
// is taken in 64 bits.
long long Area(const TileRect& r) { return (long long)(r.x1 - r.x0) * (r.y1 - r.y0); }

// Tiles a rect spans, counting a short edge tile as one.
long long Tiles(const TileRect& r) {
    // Rounds up on both axes, so a 108 pixel wide part counts (108 + 31) / 32 = 4 tiles. This is
    // right for a rect that starts on a tile boundary, which the caller asserts before it counts.
    return (long long)((r.x1 - r.x0 + kTile - 1) / kTile) * ((r.y1 - r.y0 + kTile - 1) / kTile);
}

// Checks the plan by its properties rather than by fixed rectangles: the edges of a part first,
// then the cover of the whole, then how even the shares are.
TEST(PartPlan, EveryCountCoversThePictureOnceInWholeTiles) {
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {256, 256}, {300, 200}, {33, 1000}, {1000, 33}, {4096, 4096}, {16384, 64}};
    for (const auto& size : sizes) {
        // The loop below stops at 300 parts, because 4096 x 4096 alone has 128 x 128 = 16384 tiles
        // and so many plans would take long to check. The small pictures are tried at each count
        // up to their limit.
        const int most = MaxParts(size.width, size.height);
        for (int count = 1; count <= std::min(most, 300); ++count) {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << ", " << count << " parts");
            const std::vector<TileRect> plan = PartPlan(size.width, size.height, count);
            ASSERT_EQ(int(plan.size()), count);
            long long tiles = 0, largest = 0;
            for (const TileRect& r : plan) {
                ASSERT_EQ(r.x0 % kTile, 0);
                ASSERT_EQ(r.y0 % kTile, 0);
                // A right or bottom edge may lie off the tile grid just where it is the picture's
                // own edge, as 300 is, which is no multiple of 32.
                ASSERT_TRUE(r.x1 % kTile == 0 || r.x1 == size.width) << r.x1;
                ASSERT_TRUE(r.y1 % kTile == 0 || r.y1 == size.height) << r.y1;
                tiles += Tiles(r);
                largest = std::max(largest, Tiles(r));
            }
            // With no overlap and no gap the parts hold each pixel once, and since they start on
            // tile boundaries, the sum in tiles is then the picture's own tile count. The fair
            // share below relies on that.
            const Cover cover = CoverOf(plan, size.width, size.height);
            ASSERT_FALSE(cover.Overlaps());
            ASSERT_TRUE(cover.gaps.empty());
            // Nearly equal: the largest part within twice the fair share of
            // tiles (what rounding to whole tiles can force), and within one
            // tile row of it where the parts are bands of many tile rows.
            const long long fair = (tiles + count - 1) / count;
            // For 300 x 200 in 3 parts, 70 tiles give a fair share of (70 + 2) / 3 = 24, and the
            // largest part has 4 x 7 = 28, within 48.
            EXPECT_LE(largest, 2 * fair);
            const int columns = (size.width + kTile - 1) / kTile;
            // The tighter bound holds from four tile rows a part upwards. A 4096 x 4096 picture
            // has 128 tile rows, so it applies there up to 32 parts; 16384 x 64 has two rows and
            // never gets it.
            if (count * 4 <= (size.height + kTile - 1) / kTile) {
                EXPECT_LE(largest, fair + columns);
            }
        }
    }
}

// Fixes the exact rectangles and their order. Part files made by separate runs fit together
// because K/N gives the same rectangle in each run, so a change here makes old and new parts
// disagree.
TEST(PartPlan, TheRuleGivesTheseRectangles) {
    const struct {
        int width, height, count;
        std::vector<TileRect> plan;
    } cases[] = {
        {256, 256, 1, {{0, 0, 256, 256}}},
        // Eight tile rows in two bands.
        {256, 256, 2, {{0, 0, 256, 128}, {0, 128, 256, 256}}},
        // Seven tile rows, ten columns: three columns (4 x 7 tiles at most)
        // beat three bands (3 x 10).
        {300, 200, 3, {{0, 0, 96, 200}, {96, 0, 192, 200}, {192, 0, 300, 200}}},
        // More parts than tile rows: two bands of two.
        {64, 64, 4, {{0, 0, 32, 32}, {32, 0, 64, 32}, {0, 32, 32, 64}, {32, 32, 64, 64}}},
        {40, 1, 2, {{0, 0, 32, 1}, {32, 0, 40, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.count << " parts");
        const std::vector<TileRect> plan = PartPlan(c.width, c.height, c.count);
        // Must stop the test on a mismatch, since the loop indexes both lists by the same i.
        ASSERT_EQ(plan.size(), c.plan.size());
        for (std::size_t i = 0; i < plan.size(); ++i) {
            EXPECT_EQ(RectText(plan[i]), RectText(c.plan[i])) << "part " << i;
        }
    }
    // 16 parts of a 4096 picture: bands of exactly 8 tile rows.
    for (const TileRect& r : PartPlan(4096, 4096, 16)) EXPECT_EQ(Area(r), 4096LL * 256);
}

// The refused texts cover an index equal to its count, signs, spaces, missing or extra fields and
// a count too large for an int. Their rows hold 0, 0, which is not compared.
TEST(PartPlan, IndexCropAndNameAreReadAsWritten) {
    const struct {
        const char* text;
        bool ok;
        int index, count;
    } parts[] = {{"0/1", true, 0, 1},   {"15/16", true, 15, 16}, {"16/16", false, 0, 0}, {"3", false, 0, 0},
                 {"-1/4", false, 0, 0}, {"1/+4", false, 0, 0},   {"1/4/", false, 0, 0},  {"/4", false, 0, 0},
                 {" 1/4", false, 0, 0}, {"1/99999999999", false, 0, 0}};
    for (const auto& p : parts) {
        const std::optional<PartIndex> read = ParsePartIndex(p.text);
        ASSERT_EQ(read.has_value(), p.ok) << p.text;
        if (read) {
            EXPECT_TRUE(read->index == p.index && read->count == p.count) << p.text;
        }
    }
    EXPECT_EQ(RectText(*ParseCrop("1,2,30,40")), "1,2,30,40");
    for (const char* bad : {"1,2,3", "1,2,3,4,5", "1,2,3,x", "1,,3,4", "-1,2,3,4", "1,2,3,4 "})
        EXPECT_FALSE(ParseCrop(bad).has_value()) << bad;

    // Both numbers are padded to the width of the last index, count - 1, and to two digits at
    // least. So 100 parts end at 99 and keep two digits, while 101 parts end at 100 and need
    // three.
    const struct {
        int index, count;
        const char* name;
    } names[] = {{0, 1, "lumbox.part-00-of-01.exr"},
                 {3, 16, "lumbox.part-03-of-16.exr"},
                 {99, 100, "lumbox.part-99-of-100.exr"},
                 {7, 101, "lumbox.part-007-of-101.exr"},
                 {12, 1000, "lumbox.part-012-of-1000.exr"}};
    for (const auto& n : names) EXPECT_EQ(PartFileName({n.index, n.count}), n.name);
}

// All cases lie in a 10 x 10 picture. The indices first and second refer to the list as given, and
// are -1 where nothing overlaps.
TEST(PartCover, NamesTheFirstOverlapOrTheGaps) {
    const struct {
        const char* what;
        std::vector<TileRect> rects;
        int first, second;
        const char* overlap;
        std::vector<const char*> gaps;
    } cases[] = {
        {"exact", {{0, 0, 10, 5}, {0, 5, 4, 10}, {4, 5, 10, 10}}, -1, -1, "", {}},
        {"one pixel twice", {{0, 0, 10, 10}, {9, 9, 10, 10}}, 0, 1, "9,9,10,10", {}},
        {"side by side, one column shared", {{0, 0, 6, 10}, {5, 0, 10, 10}}, 0, 1, "5,0,6,10", {}},
        {"the same twice", {{0, 0, 10, 10}, {0, 0, 10, 10}}, 0, 1, "0,0,10,10", {}},
        {"nothing", {}, -1, -1, "", {"0,0,10,10"}},
        {"a hole", {{0, 0, 10, 3}, {0, 3, 2, 7}, {8, 3, 10, 7}, {0, 7, 10, 10}}, -1, -1, "", {"2,3,8,7"}},
        {"the last column and row",
         {{0, 0, 9, 9}},
         -1,
         -1,
         "",
         {"9,0,10,9", "0,9,10,10"}},
        {"a missing corner pixel", {{0, 0, 10, 9}, {0, 9, 9, 10}}, -1, -1, "", {"9,9,10,10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Cover cover = CoverOf(c.rects, 10, 10);
        EXPECT_EQ(cover.first, c.first);
        EXPECT_EQ(cover.second, c.second);
        // The rectangle is compared just for a found overlap; the index checks above already fail
        // if one is found or missed wrongly.
        if (cover.Overlaps()) {
            EXPECT_EQ(RectText(cover.overlap), c.overlap);
        }
        std::vector<std::string> gaps, want;
        for (const TileRect& g : cover.gaps) gaps.push_back(RectText(g));
        for (const char* g : c.gaps) want.push_back(g);
        // The order of the gaps counts too. They do not overlap each other: with the last column
        // and row missing, pixel 9,9 belongs to the row's gap, and the column's gap ends at y = 9.
        EXPECT_EQ(gaps, want);
    }
}

}  // namespace
