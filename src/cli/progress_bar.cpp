#include "cli/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumbox::cli {
namespace {

constexpr auto kFirstDraw = std::chrono::milliseconds(500);
constexpr auto kRedraw = std::chrono::milliseconds(250);

std::string Rate(double per_second) {
    const char* units[] = {"", "k", "M", "G", "T"};
    int u = 0;
    while (per_second >= 1000.0 && u < 4) {
        per_second /= 1000.0;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %srays/s", per_second, units[u]);
    return buf;
}

std::string Duration(double seconds) {
    char buf[32];
    if (!std::isfinite(seconds)) return "--";
    const long s = std::lround(std::max(seconds, 0.0));
    if (s < 60) {
        std::snprintf(buf, sizeof buf, "%ld s", s);
    } else {
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    }
    return buf;
}

int Columns(int fd) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

void Put(int fd, const std::string& s) {
    // Cosmetic: a failed write of the bar is not worth stopping the render for.
    const ssize_t ignored = ::write(fd, s.data(), s.size());
    (void)ignored;
}

}  // namespace

ProgressBar::ProgressBar(int fd, bool enabled, std::uint64_t total_rays)
    : m_fd(fd), m_enabled(enabled), m_total(std::max<std::uint64_t>(total_rays, 1)), m_start(Clock::now()),
      m_last(m_start) {}

std::string ProgressBar::Line(double fraction, double rays_per_second, double seconds_left, int columns) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", int(fraction * 100.0));
    const std::string text =
        std::string(percent) + "  " + Rate(rays_per_second) + "  " + Duration(seconds_left) + " left";
    const int room = columns - 1 - int(text.size()) - 3;  // "[", "] "
    if (room < 10) return text.substr(0, std::size_t(std::max(columns - 1, 0)));
    const int width = std::min(room, 40);
    const int filled = int(fraction * width);
    return "[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(width - filled), '.') + "] " +
           text;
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
    Put(m_fd, "\r" + Line(fraction, rate, left, Columns(m_fd)) + "\033[K");
    m_drawn = true;
}

void ProgressBar::Clear() {
    if (!m_drawn) return;
    Put(m_fd, "\r\033[K");
    m_drawn = false;
}

}  // namespace lumbox::cli
