#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumbox {

// Threads that stay for one hierarchy build and run its parallel loops. The
// loops' results never depend on which thread ran which index.
class BuildPool {
public:
    // threads counts the caller, which works too; 1 or less runs every loop
    // on the caller alone.
    explicit BuildPool(int threads);
    ~BuildPool();
    BuildPool(const BuildPool&) = delete;
    BuildPool& operator=(const BuildPool&) = delete;

    int Threads() const { return int(m_workers.size()) + 1; }

    // Calls fn(i) for every i in [0, count), on every thread, and returns when
    // all are done. The first exception a call throws is thrown here, once
    // the others have finished.
    void For(std::size_t count, const std::function<void(std::size_t)>& fn);

private:
    void Work();
    void RunIndices();

    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_start, m_done;
    std::size_t m_generation = 0;
    int m_busy = 0;
    bool m_quit = false;

    const std::function<void(std::size_t)>* m_fn = nullptr;
    std::size_t m_count = 0;
    std::atomic<std::size_t> m_next{0};
    std::exception_ptr m_error;
};

}  // namespace lumbox
