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
// goes back, and the last one says everything is done. The other threads hold
// their first tiles until the caller has finished a few of its own, so that
// there are reports between tiles however the threads are scheduled.
TEST(ParallelForTiles, ProgressIsReportedOnTheCallingThreadAndEndsComplete) {
    constexpr int kCallerTiles = 5;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> callerTiles{0};
    std::vector<int> reports;
    bool elsewhere = false;
    ParallelForTiles(
        200, 4,
        [&](int, int thread) {
            if (thread == 0) {
                ++callerTiles;
                return;
            }
            while (callerTiles.load() < kCallerTiles) std::this_thread::yield();
        },
        kNoCancel,
        [&](int done, int count) {
            elsewhere = elsewhere || std::this_thread::get_id() != caller || count != 200;
            reports.push_back(done);
        },
        std::chrono::steady_clock::duration::zero());
    EXPECT_FALSE(elsewhere);
    ASSERT_GE(reports.size(), std::size_t(kCallerTiles) + 1);  // between the caller's tiles, then at the end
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
