#include "cli/render_timing.h"

#include <algorithm>

namespace lumbox::cli {

TimingSummary Summarize(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    return {median, times.front()};
}

}  // namespace lumbox::cli
