#pragma once

#include <chrono>
#include <cstdint>

namespace lumbox::cli {

// A one-line progress bar on a terminal: nothing for the first half second,
// then at most four redraws a second, and the line cleared at the end. Call
// Update as often as convenient from one thread.
class ProgressBar {
public:
    // Draws on fd only when enabled (the caller checks that fd is a terminal).
    ProgressBar(int fd, bool enabled, std::uint64_t total_rays);
    ~ProgressBar() { Clear(); }

    void Update(std::uint64_t done_rays);
    // Erases the line if one was drawn.
    void Clear();

    // Writes the text of the bar into out (a terminating zero included, at most
    // size bytes) and returns its length: at most columns - 1 characters, so
    // that it never wraps; a bar, the percentage, rays per second and the time
    // left. Allocates nothing: it runs between the calling thread's tiles.
    static int Line(char* out, int size, double fraction, double rays_per_second, double seconds_left,
                    int columns);

private:
    using Clock = std::chrono::steady_clock;
    int m_fd;
    bool m_enabled;
    bool m_drawn = false;
    std::uint64_t m_total;
    Clock::time_point m_start;
    Clock::time_point m_last;
};

}  // namespace lumbox::cli
