#include "accel/build_pool.h"

namespace lumbox {

BuildPool::BuildPool(int threads) {
    for (int i = 1; i < threads; ++i) m_workers.emplace_back([this] { Work(); });
}

BuildPool::~BuildPool() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_start.notify_all();
    for (std::thread& t : m_workers) t.join();
}

void BuildPool::RunIndices() {
    for (;;) {
        const std::size_t i = m_next.fetch_add(1, std::memory_order_relaxed);
        if (i >= m_count) return;
        try {
            (*m_fn)(i);
        } catch (...) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_error) m_error = std::current_exception();
            // The rest of the indices are skipped.
            m_next.store(m_count, std::memory_order_relaxed);
        }
    }
}

void BuildPool::Work() {
    std::size_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_start.wait(lock, [&] { return m_quit || m_generation != seen; });
            if (m_quit) return;
            seen = m_generation;
        }
        RunIndices();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_busy;
        }
        m_done.notify_one();
    }
}

void BuildPool::For(std::size_t count, const std::function<void(std::size_t)>& fn) {
    if (count == 0) return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fn = &fn;
        m_count = count;
        m_next.store(0, std::memory_order_relaxed);
        m_error = nullptr;
        if (count > 1 && !m_workers.empty()) {
            m_busy = int(m_workers.size());
            ++m_generation;
            wake = true;
        }
    }
    if (wake) m_start.notify_all();
    RunIndices();
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return m_busy == 0; });
        error = m_error;
        m_fn = nullptr;
    }
    if (error) std::rethrow_exception(error);
}

}  // namespace lumbox
