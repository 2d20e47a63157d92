#include "render/tile_pool.h"

#include <system_error>

namespace lumbox {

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
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_workers) t.join();
}

void TilePool::Drain(const Job& job, int thread) {
    while (!job.cancel->load(std::memory_order_relaxed)) {
        const int index = m_next.fetch_add(1, std::memory_order_relaxed);
        if (index >= job.count) break;
        job.call(job.fn, index, thread);
        m_done.fetch_add(1, std::memory_order_relaxed);
    }
}

int TilePool::RunJob(const Job& job) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_job = job;
        m_next = 0;
        m_done = 0;
        m_busy = int(m_workers.size());
        ++m_round;
    }
    m_wake.notify_all();
    Drain(job, 0);
    std::unique_lock<std::mutex> lock(m_mutex);
    // The workers' tiles are finished once the last has said so under the lock.
    m_finished.wait(lock, [this] { return m_busy == 0; });
    return m_done.load(std::memory_order_relaxed);
}

void TilePool::Work(int thread) {
    std::uint64_t seen = 0;
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || m_round != seen; });
            if (m_stop) return;
            seen = m_round;
            job = m_job;
        }
        Drain(job, thread);
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_busy == 0) m_finished.notify_one();
    }
}

}  // namespace lumbox
