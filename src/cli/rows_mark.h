#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace lumbox::cli {

// How many rows of the picture are final, told by the render's threads and
// awaited by a writer on a thread of its own.
class RowsMark {
public:
    // Any thread: at least rows rows are final.
    void Advance(int rows) {
        // Told after every tile, changed once a row of tiles: the lock only then.
        if (rows <= m_told.load(std::memory_order_relaxed)) return;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (rows <= m_rows) return;
            m_rows = rows;
            m_told.store(rows, std::memory_order_relaxed);
        }
        m_changed.notify_all();
    }
    // No more rows will come (the render is done, or stopped).
    void End() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
        }
        m_changed.notify_all();
    }
    // Waits until rows rows are final or no more will come; returns how many are.
    int Await(int rows) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_rows >= rows || m_ended; });
        return m_rows;
    }
private:
    std::atomic<int> m_told{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_rows = 0;
    bool m_ended = false;
};

}  // namespace lumbox::cli
