#include "cli/render_timing.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace lumbox::cli {

TimingSummary Summarize(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    return {median, times.front()};
}

std::string FormatMs(double ms) {
    // Decimals for three significant digits: 2 - the exponent of the leading digit.
    int decimals = 1;
    if (ms > 0 && std::isfinite(ms)) decimals = std::clamp(2 - int(std::floor(std::log10(ms))), 1, 6);
    // to_chars, not printf: the decimal point must not follow the locale.
    char text[400];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, ms, std::chars_format::fixed, decimals);
    return std::string(text, end.ptr) + " ms";
}

}  // namespace lumbox::cli
