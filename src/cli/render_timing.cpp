#include "cli/render_timing.h"

#include <algorithm>
#include <chrono>

#include "render/frame_buffer.h"
#include "render/render_step.h"

namespace lumbox::cli {

double RenderPicture() {
    const auto start = std::chrono::steady_clock::now();
    ResetRender();
    while (RenderStep() != 0) {
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

TimingSummary Summarize(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    return {median, times.front()};
}

}  // namespace lumbox::cli
