#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace lumbox {

// ParallelForTiles on threads that stay: for many short runs (a viewer's 5 ms
// frames), where starting threads for each run costs a share of the run.
// Started threads wait between runs; one run at a time, from one caller.
class TilePool {
public:
    // threads - 1 workers; the caller of Run is the other. Threads that cannot
    // be started are done without.
    explicit TilePool(int threads);
    ~TilePool();
    TilePool(const TilePool&) = delete;
    TilePool& operator=(const TilePool&) = delete;

    // Runs fn(index, thread) for every index in [0, count) as ParallelForTiles
    // does, the calling thread as thread 0: each index once, in no fixed
    // order; once cancel reads true no further index is handed out. Returns
    // the number finished. Allocates nothing.
    template <class Fn>
    int Run(int count, Fn&& fn, const std::atomic<bool>& cancel) {
        using Plain = std::remove_reference_t<Fn>;
        return RunJob({count, &cancel, [](void* f, int index, int thread) { (*static_cast<Plain*>(f))(index, thread); },
                       const_cast<void*>(static_cast<const void*>(&fn))});
    }

    int Threads() const { return int(m_workers.size()) + 1; }

private:
    struct Job {
        int count;
        const std::atomic<bool>* cancel;
        void (*call)(void* fn, int index, int thread);
        void* fn;
    };
    int RunJob(const Job& job);
    void Drain(const Job& job, int thread);
    void Work(int thread);

    std::mutex m_mutex;  // guards m_job, m_round, m_busy, m_stop
    std::condition_variable m_wake, m_finished;
    Job m_job{};
    std::uint64_t m_round = 0;
    int m_busy = 0;
    bool m_stop = false;
    std::atomic<int> m_next{0}, m_done{0};
    std::vector<std::thread> m_workers;
};

}  // namespace lumbox
