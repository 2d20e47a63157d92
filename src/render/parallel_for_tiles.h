#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

namespace lumbox {

// Runs fn(index, thread) for every index in [0, count) on up to `threads`
// threads; the calling thread is thread 0 and works too. One atomic counter
// hands out the indices, so each runs exactly once, in no fixed order: fn
// must write only what its index owns, and must not throw. Once cancel reads
// true no further index is handed out; those already begun finish.
//
// progress(done, count) is called on the calling thread only: between its own
// tiles at most every progressInterval, and once at the end. done counts the
// tiles finished on all threads so far. Returns the number of tiles finished,
// count unless cancelled. Threads that cannot be started are done without;
// the calling thread alone can finish the work. Allocates only for the
// threads, before any tile, and nothing at all with one thread.
template <class Fn, class Progress>
int ParallelForTiles(int count, int threads, Fn&& fn, const std::atomic<bool>& cancel, Progress&& progress,
                     std::chrono::steady_clock::duration progressInterval = std::chrono::milliseconds(100)) {
    if (count <= 0) {
        progress(0, 0);
        return 0;
    }
    threads = std::clamp(threads, 1, count);
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    const auto work = [&](int thread, auto&& betweenTiles) {
        while (!cancel.load(std::memory_order_relaxed)) {
            const int index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= count) break;
            fn(index, thread);
            done.fetch_add(1, std::memory_order_release);
            betweenTiles();
        }
    };

    std::vector<std::thread> pool;
    if (threads > 1) {
        pool.reserve(std::size_t(threads - 1));
        for (int t = 1; t < threads; ++t) {
            try {
                pool.emplace_back([&work, t] { work(t, [] {}); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }

    auto last = std::chrono::steady_clock::now();
    work(0, [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - last < progressInterval) return;
        last = now;
        progress(done.load(std::memory_order_acquire), count);
    });
    for (std::thread& t : pool) t.join();
    const int finished = done.load(std::memory_order_acquire);
    progress(finished, count);
    return finished;
}

}  // namespace lumbox
