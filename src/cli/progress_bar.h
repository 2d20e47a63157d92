#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace lumbox::cli {

// What one run does, counted in rays: the pictures it renders, then the
// encoding and writing of the file, given as the rays the render traces in the
// time the writing is expected to take (so the writing's share follows the
// render's measured speed on this machine).
struct ProgressWork {
    std::uint64_t rays_per_picture = 0;
    int pictures = 1;
    std::uint64_t write_rays = 0;
};

// A one-line progress bar on a terminal over the whole run, the writing of the
// file included: nothing for the first half second, then at most four redraws
// a second, and the line cleared at the end. Call it as often as convenient,
// from one thread; it reads the time from now, which a test may drive.
class ProgressBar {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // Draws on fd only when enabled (the caller checks that fd is a terminal).
    ProgressBar(int fd, bool enabled, const ProgressWork& work, Now now = Clock::now);
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar() { Clear(); }

    // Rays of the current picture traced so far.
    void Rendered(std::uint64_t rays);
    // The current picture is complete; the next Rendered counts the next one.
    void PictureDone();
    // Rows of the file encoded and written so far, of total; rows < 0 where
    // the encoder cannot say. Until rows are told (the header, a stream's
    // scratch copy) the bar goes by the time the writing is expected to take.
    void Written(int rows, int total);
    // Erases the line if one was drawn.
    void Clear();

    // Writes the text of the bar into out (a terminating zero included, at most
    // size bytes) and returns its length: at most columns - 1 characters, so
    // that it never wraps; a bar, the percentage, what is being done (rays per
    // second, or "writing" for rays_per_second < 0) and the time left (unknown
    // when not finite). Allocates nothing: it runs between the calling
    // thread's tiles.
    static int Line(char* out, int size, double fraction, double rays_per_second, double seconds_left,
                    int columns);

private:
    double Seconds(Clock::time_point from, Clock::time_point to) const;
    // The fraction of the writing done, and the seconds it still needs
    // (infinite when unknown), at now.
    double WriteFraction(Clock::time_point now, double* seconds_left) const;
    void Draw();

    int m_fd;
    bool m_enabled;
    ProgressWork m_work;
    Now m_now;
    std::uint64_t m_render_total;
    std::uint64_t m_pictures_done = 0;  // in rays
    std::uint64_t m_rendered = 0;       // of the current picture
    bool m_writing = false;
    int m_rows = -1;
    int m_total_rows = 0;
    bool m_drawn = false;
    Clock::time_point m_start;
    Clock::time_point m_write_start;
    Clock::time_point m_last;
};

}  // namespace lumbox::cli
