#include "render/tile_pool.h"

#include <chrono>
#include <system_error>

namespace lumbox {
namespace {

// How long a worker looks for the next run before it sleeps: longer than the
// gap between a viewer's frames (a hand-over to the window and back, well
// under a millisecond), short enough that an idle pool costs nothing.
constexpr std::chrono::microseconds kSpin{500};

// One step of a spin: the processor's hint that this is a wait loop.
inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until ready() holds or kSpin has passed; returns ready().
template <class Ready>
bool SpinUntil(Ready&& ready) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return true;
            Relax();
        }
        if (std::chrono::steady_clock::now() >= until) return ready();
        std::this_thread::yield();  // others on this core go first
    }
}

}  // namespace

TilePool::TilePool(int threads) {
    m_workers.reserve(std::size_t(threads > 1 ? threads - 1 : 0));
    for (int t = 1; t < threads; ++t) {
        try {
            m_workers.emplace_back([this, t] { Work(t); });
        } catch (const std::system_error&) {
            break;
        }
    }
}

TilePool::~TilePool() {
    m_stop = true;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_wake.notify_all();
    }
    for (std::thread& t : m_workers) t.join();
}

void TilePool::Drain(const Job& job, int thread) {
    // Counted here and added once: a shared count per tile would pass its
    // cache line between all the threads on every tile.
    int finished = 0;
    while (!job.cancel->load(std::memory_order_relaxed)) {
        const int index = m_next.fetch_add(1, std::memory_order_relaxed);
        if (index >= job.count) break;
        job.call(job.fn, index, thread);
        ++finished;
    }
    m_done.fetch_add(finished, std::memory_order_relaxed);
}

int TilePool::RunJob(const Job& job) {
    if (job.count <= 0) return 0;
    m_job = job;
    m_next.store(0, std::memory_order_relaxed);
    m_done.store(0, std::memory_order_relaxed);
    const std::uint64_t round = (m_state.load(std::memory_order_relaxed) >> kRoundShift) + 1;
    // Opened after the job is written: a worker that joins sees all of it.
    m_state.store(round << kRoundShift | kOpen, std::memory_order_seq_cst);
    if (m_sleepers.load(std::memory_order_seq_cst) > 0) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_wake.notify_all();
    }
    Drain(job, 0);
    // Closed: a worker that wakes only now finds nothing to join and goes
    // back to waiting, so the run ends with the tiles, not with the wake-ups.
    m_state.fetch_and(~kOpen, std::memory_order_acq_rel);
    AwaitLeaving();
    return m_done.load(std::memory_order_relaxed);
}

void TilePool::AwaitLeaving() {
    const auto left = [this] { return (m_state.load(std::memory_order_acquire) & kInside) == 0; };
    if (SpinUntil(left)) return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_left.wait(lock, left);
}

bool TilePool::Join(std::uint64_t& seen) {
    std::uint64_t state = m_state.load(std::memory_order_acquire);
    for (;;) {
        // Sequentially consistent with the count of sleepers: a run opened
        // while this worker goes to sleep is seen here or wakes it.
        const auto fresh = [&] {
            state = m_state.load(std::memory_order_seq_cst);
            return m_stop.load(std::memory_order_relaxed) || state >> kRoundShift != seen;
        };
        if (!SpinUntil(fresh)) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_sleepers.fetch_add(1, std::memory_order_seq_cst);
            m_wake.wait(lock, fresh);
            m_sleepers.fetch_sub(1, std::memory_order_relaxed);
        }
        if (m_stop.load(std::memory_order_relaxed)) return false;
        // A run closed before this worker came is over for it.
        while (state & kOpen) {
            if (m_state.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_acquire)) {
                seen = state >> kRoundShift;
                return true;
            }
        }
        seen = state >> kRoundShift;
    }
}

void TilePool::Leave() {
    const std::uint64_t before = m_state.fetch_sub(1, std::memory_order_release);
    // The last one out of a closed run may have a caller asleep on it.
    if ((before & kOpen) == 0 && (before & kInside) == 1) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_left.notify_one();
    }
}

void TilePool::Work(int thread) {
    std::uint64_t seen = 0;
    while (Join(seen)) {
        const Job job = m_job;
        Drain(job, thread);
        Leave();
    }
}

}  // namespace lumbox
