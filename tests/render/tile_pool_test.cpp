#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "render/tile_pool.h"

namespace lumbox {
namespace {

// Every index runs once in every run, on the pool's threads, run after run:
// a worker that missed a round or ran one twice shows as a count off by one.
TEST(TilePoolTest, EveryIndexRunsOnceInEachOfManyRuns) {
    for (const int threads : {1, 2, 7}) {
        TilePool pool(threads);
        const std::atomic<bool> cancel{false};
        for (const int count : {0, 1, 5, 64, 333}) {
            for (int round = 0; round < 50; ++round) {
                std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
                std::atomic<int> badThread{0};
                const int done = pool.Run(
                    count,
                    [&](int index, int thread) {
                        runs[std::size_t(index)].fetch_add(1);
                        if (thread < 0 || thread >= pool.Threads()) badThread = 1;
                    },
                    cancel);
                ASSERT_EQ(done, count) << threads << " threads";
                for (int i = 0; i < count; ++i) ASSERT_EQ(runs[std::size_t(i)].load(), 1) << i;
                ASSERT_EQ(badThread.load(), 0);
            }
        }
    }
}

// The same when the workers have gone to sleep between runs (they spin for
// a while first; the pauses are long enough for most of them to sleep, and
// the counts hold whichever way each one waits).
TEST(TilePoolTest, EveryIndexRunsOnceAfterPauses) {
    for (const int threads : {2, 7}) {
        TilePool pool(threads);
        const std::atomic<bool> cancel{false};
        for (int round = 0; round < 20; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 2 == 0 ? 5 : 0));
            std::vector<std::atomic<int>> runs(100);
            ASSERT_EQ(pool.Run(100, [&](int index, int) { runs[std::size_t(index)].fetch_add(1); }, cancel), 100);
            for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
        }
    }
}

// Once cancel is set no further index is handed out, and Run says how many ran.
TEST(TilePoolTest, CancelStopsHandingOutIndices) {
    for (const int threads : {1, 3}) {
        TilePool pool(threads);
        std::atomic<bool> cancel{false};
        std::atomic<int> ran{0};
        const int done = pool.Run(
            1000,
            [&](int, int) {
                // Every tile from the tenth on raises the flag itself, so a
                // thread's next look sees it however the threads interleave.
                if (ran.fetch_add(1) + 1 >= 10) cancel = true;
            },
            cancel);
        EXPECT_EQ(done, ran.load());
        // Those begun before the flag was seen finish: past the tenth, at most
        // one for each other thread.
        EXPECT_GE(done, 10);
        EXPECT_LE(done, 10 + threads - 1);
        // The pool serves the next run as before.
        cancel = false;
        EXPECT_EQ(pool.Run(20, [](int, int) {}, cancel), 20);
    }
}

}  // namespace
}  // namespace lumbox
