#include "cli/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace lumbox::cli {
namespace {

constexpr auto kFirstDraw = std::chrono::milliseconds(500);
constexpr auto kRedraw = std::chrono::milliseconds(250);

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

ProgressBar::ProgressBar(int fd, bool enabled, std::uint64_t total_rays)
    : m_fd(fd), m_enabled(enabled), m_total(std::max<std::uint64_t>(total_rays, 1)), m_start(Clock::now()),
      m_last(m_start) {}

int ProgressBar::Line(char* out, int size, double fraction, double rays_per_second, double seconds_left,
                      int columns) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    char rate[32], left[32], text[96];
    Rate(rate, sizeof rate, rays_per_second);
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

void ProgressBar::Update(std::uint64_t done_rays) {
    if (!m_enabled) return;
    const Clock::time_point now = Clock::now();
    if (now - m_start < kFirstDraw || (m_drawn && now - m_last < kRedraw)) return;
    m_last = now;
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    const double fraction = double(done_rays) / double(m_total);
    const double rate = done_rays / elapsed;
    const double left = done_rays ? elapsed * (1.0 - fraction) / fraction : INFINITY;
    char line[160];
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
