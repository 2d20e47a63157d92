#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "render/parallel_for_tiles.h"

namespace lumbox {
namespace {

const std::atomic<bool> kNoCancel{false};

TEST(ParallelForTiles, EveryIndexRunsOnceOnAThreadOfItsOwnRange) {
    for (int count : {0, 1, 5, 100, 1000}) {
        for (int threads : {1, 2, 3, 8, 2000}) {
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
            std::atomic<bool> badThread{false};
            const int done = ParallelForTiles(
                count, threads,
                [&](int index, int thread) {
                    if (thread < 0 || thread >= threads) badThread = true;
                    ++runs[std::size_t(index)];
                },
                kNoCancel, [](int, int) {});
            EXPECT_EQ(done, count);
            EXPECT_FALSE(badThread);
            for (int i = 0; i < count; ++i) ASSERT_EQ(runs[std::size_t(i)], 1) << count << " " << threads << " " << i;
        }
    }
}

// The caller draws the progress bar: every report comes on its thread, never
// goes back, and the last one says everything is done.
TEST(ParallelForTiles, ProgressIsReportedOnTheCallingThreadAndEndsComplete) {
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> reports;
    bool elsewhere = false;
    ParallelForTiles(
        200, 4, [](int, int) { std::this_thread::sleep_for(std::chrono::microseconds(200)); }, kNoCancel,
        [&](int done, int count) {
            elsewhere = elsewhere || std::this_thread::get_id() != caller || count != 200;
            reports.push_back(done);
        },
        std::chrono::steady_clock::duration::zero());
    EXPECT_FALSE(elsewhere);
    ASSERT_GE(reports.size(), 2u);  // between tiles, then at the end
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1], reports[i]);
    EXPECT_EQ(reports.back(), 200);
}

TEST(ParallelForTiles, CancelStopsHandingOutTiles) {
    std::atomic<bool> cancel{true};
    int calls = 0;
    EXPECT_EQ(ParallelForTiles(
                  50, 3, [&](int, int) { ++calls; }, cancel, [](int, int) {}),
              0);
    EXPECT_EQ(calls, 0);

    // One thread: the tiles are taken in order and the one that cancels is
    // still finished.
    cancel = false;
    std::vector<int> seen;
    const int done = ParallelForTiles(
        50, 1,
        [&](int index, int) {
            seen.push_back(index);
            if (index == 9) cancel = true;
        },
        cancel, [](int, int) {});
    EXPECT_EQ(done, 10);
    ASSERT_EQ(seen.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(seen[std::size_t(i)], i);

    // Several threads: each finishes the tile it holds and takes no other.
    cancel = false;
    std::atomic<int> started{0};
    const int finished = ParallelForTiles(
        10000, 4,
        [&](int, int) {
            if (++started == 20) cancel = true;
        },
        cancel, [](int, int) {});
    EXPECT_EQ(finished, started.load());
    EXPECT_GE(finished, 20);
    EXPECT_LT(finished, 10000);
}

}  // namespace
}  // namespace lumbox
