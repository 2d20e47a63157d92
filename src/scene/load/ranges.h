#pragma once

// Splitting a load's work over threads so that the result does not depend
// on how many there are.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace lumbox {

// The text a thread takes at the least when a text is cut into pieces.
inline constexpr std::size_t kPieceBytes = std::size_t(1) << 20;

// How many threads to use for work of the given size: as requested (0: one
// a core), but none that would get less than a unit of it.
inline unsigned LoadThreads(unsigned requested, std::size_t work, std::size_t unit) {
    const unsigned threads = requested ? requested : std::max(1u, std::thread::hardware_concurrency());
    const std::size_t useful = std::max<std::size_t>(1, work / std::max<std::size_t>(1, unit));
    return unsigned(std::min<std::size_t>(threads, useful));
}

// Runs fn(part, begin, end) over [0, count) in up to threads contiguous
// ranges, one a thread, the calling thread taking part 0. The ranges depend
// only on count and threads; a thread that cannot be started leaves its
// range to the calling thread. An exception from any range is thrown again
// once all have ended. Returns the number of parts.
template <class Fn>
std::size_t ForRanges(std::size_t count, unsigned threads, Fn&& fn) {
    const std::size_t parts = std::max<std::size_t>(1, std::min<std::size_t>(threads, count));
    std::vector<std::exception_ptr> errors(parts);
    const auto run = [&](std::size_t k) {
        try {
            fn(k, count * k / parts, count * (k + 1) / parts);
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    std::size_t started = 1;
    try {
        workers.reserve(parts - 1);
        for (; started < parts; ++started) workers.emplace_back(run, started);
    } catch (const std::exception&) {
    }
    run(0);
    for (std::size_t k = started; k < parts; ++k) run(k);
    for (std::thread& w : workers) w.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
    return parts;
}

}  // namespace lumbox
