#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace lumbox {

// ParallelForTiles on threads that stay: for many short runs (a viewer's
// 3 ms frames), where starting threads, or waking sleeping ones, costs a share
// of the run. Between runs the workers spin for a while before they sleep, so
// back-to-back runs find them awake; a run never waits for a worker that has
// not woken yet, only for the tiles begun. One run at a time: Run's callers
// must not overlap, though they may be different threads.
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
    // the number finished; when it returns no call of fn is running. fn must
    // not throw. Allocates nothing.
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
    // Joins a run newer than seen (and sets seen to it): true once inside,
    // false when the pool stops.
    bool Join(std::uint64_t& seen);
    void Leave();
    // Waits until the workers inside the closed run have left.
    void AwaitLeaving();

    // The run's number, whether it takes workers in, and how many are inside:
    // round << kRoundShift | open << kOpenShift | inside. The caller writes
    // m_job only while no worker is inside and the run is closed.
    static constexpr int kOpenShift = 16, kRoundShift = 17;
    static constexpr std::size_t kLine = 64;
    static constexpr std::uint64_t kOpen = std::uint64_t(1) << kOpenShift, kInside = kOpen - 1;
    // Each on a cache line of its own: every tile takes m_next, and the
    // waiting workers read m_state.
    alignas(kLine) std::atomic<std::uint64_t> m_state{0};
    Job m_job{};
    alignas(kLine) std::atomic<int> m_next{0};
    alignas(kLine) std::atomic<int> m_done{0};
    std::atomic<bool> m_stop{false};

    // Sleep between runs, and the caller's wait for the last worker to leave.
    std::mutex m_mutex;
    std::condition_variable m_wake, m_left;
    std::atomic<int> m_sleepers{0};
    std::vector<std::thread> m_workers;
};

}  // namespace lumbox
