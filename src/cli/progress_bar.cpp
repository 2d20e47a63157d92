#include "cli/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace lumbox::cli {
namespace {

constexpr auto kFirstDraw = std::chrono::milliseconds(500);
constexpr auto kRedraw = std::chrono::milliseconds(250);
// Shown once an encoder that does not count its rows has taken longer than
// expected: nearly done, never done before it is.
constexpr double kUnknownWriteFraction = 0.99;

// "12.3 Mrays/s" into out.
void Rate(char* out, std::size_t size, double per_second) {
    const char* units[] = {"", "k", "M", "G", "T"};
    int u = 0;
    while (per_second >= 1000.0 && u < 4) {
        per_second /= 1000.0;
        ++u;
    }
    std::snprintf(out, size, "%.1f %srays/s", per_second, units[u]);
}

// "42 s" or "3:07" into out.
void Duration(char* out, std::size_t size, double seconds) {
    if (!std::isfinite(seconds)) {
        std::snprintf(out, size, "--");
        return;
    }
    const long s = std::lround(std::max(seconds, 0.0));
    if (s < 60) {
        std::snprintf(out, size, "%ld s", s);
    } else {
        std::snprintf(out, size, "%ld:%02ld", s / 60, s % 60);
    }
}

int Columns(int fd) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

void Put(int fd, const char* s, std::size_t size) {
    // Cosmetic: a failed write of the bar is not worth stopping the render for.
    const ssize_t ignored = ::write(fd, s, size);
    (void)ignored;
}

}  // namespace

ProgressBar::ProgressBar(int fd, bool enabled, const ProgressWork& work, Now now)
    : m_fd(fd), m_enabled(enabled), m_work(work), m_now(std::move(now)),
      m_render_total(work.rays_per_picture * std::uint64_t(std::max(work.pictures, 1))),
      m_start(m_enabled ? m_now() : Clock::time_point()), m_last(m_start) {}

int ProgressBar::Line(char* out, int size, double fraction, double rays_per_second, double seconds_left,
                      int columns) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    char rate[32], left[32], text[96];
    if (rays_per_second < 0) {
        std::snprintf(rate, sizeof rate, "writing");
    } else {
        Rate(rate, sizeof rate, rays_per_second);
    }
    Duration(left, sizeof left, seconds_left);
    const int length = std::snprintf(text, sizeof text, "%3d%%  %s  %s left", int(fraction * 100.0), rate, left);
    const int fit = std::min(columns - 1, size - 1);
    const int room = fit - length - 3;  // "[", "] "
    if (room < 10) return std::snprintf(out, std::size_t(size), "%.*s", std::max(std::min(fit, length), 0), text);
    const int width = std::min(room, 40);
    const int filled = int(fraction * width);
    int n = 0;
    out[n++] = '[';
    for (int i = 0; i < width; ++i) out[n++] = i < filled ? '#' : '.';
    out[n++] = ']';
    out[n++] = ' ';
    std::memcpy(out + n, text, std::size_t(length) + 1);
    return n + length;
}

void ProgressBar::Rendered(std::uint64_t rays) {
    if (!m_enabled) return;
    m_rendered = rays;
    Draw();
}

void ProgressBar::PictureDone() {
    if (!m_enabled) return;
    m_pictures_done += m_work.rays_per_picture;
    m_rendered = 0;
    if (m_pictures_done >= m_render_total && !m_writing) {
        // Whatever follows the last picture is the writing of the file.
        m_writing = true;
        m_write_start = m_now();
    }
    Draw();
}

void ProgressBar::Written(int rows, int total) {
    if (!m_enabled) return;
    if (!m_writing) {
        m_writing = true;
        m_write_start = m_now();
    }
    m_rows = std::max(m_rows, rows);
    m_total_rows = total;
    Draw();
}

double ProgressBar::Seconds(Clock::time_point from, Clock::time_point to) const {
    return std::chrono::duration<double>(to - from).count();
}

double ProgressBar::WriteFraction(Clock::time_point now, double* seconds_left) const {
    const double spent = Seconds(m_write_start, now);
    if (m_rows > 0 && m_total_rows > 0) {
        const double fraction = std::min(double(m_rows) / double(m_total_rows), 1.0);
        *seconds_left = spent * (1.0 - fraction) / fraction;
        return fraction;
    }
    // The encoder does not say how far it is: go by the duration expected
    // from the render's speed, and once that has passed, say nothing false.
    const double render_seconds = Seconds(m_start, m_write_start);
    const double expected =
        m_render_total ? double(m_work.write_rays) * render_seconds / double(m_render_total) : 0.0;
    if (spent < expected) {
        *seconds_left = expected - spent;
        return spent / expected;
    }
    *seconds_left = INFINITY;
    return kUnknownWriteFraction;
}

void ProgressBar::Draw() {
    const Clock::time_point now = m_now();
    if (now - m_start < kFirstDraw || (m_drawn && now - m_last < kRedraw)) return;
    m_last = now;
    const double total = std::max(double(m_render_total) + double(m_work.write_rays), 1.0);
    double fraction, rate, left;
    if (m_writing) {
        const double written = WriteFraction(now, &left);
        fraction = (double(m_render_total) + written * double(m_work.write_rays)) / total;
        rate = -1.0;
    } else {
        const double done = double(m_pictures_done + m_rendered);
        rate = done / Seconds(m_start, now);
        left = done > 0 ? (total - done) / rate : INFINITY;
        fraction = done / total;
    }
    char line[256];
    line[0] = '\r';
    const int n = 1 + Line(line + 1, int(sizeof line) - 4, fraction, rate, left, Columns(m_fd));
    std::memcpy(line + n, "\033[K", 3);
    Put(m_fd, line, std::size_t(n) + 3);
    m_drawn = true;
}

void ProgressBar::Clear() {
    if (!m_drawn) return;
    Put(m_fd, "\r\033[K", 4);
    m_drawn = false;
}

}  // namespace lumbox::cli
