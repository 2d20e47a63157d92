#pragma once

#include <vector>

namespace lumbox::cli {

struct TimingSummary {
    double median_ms;
    double fastest_ms;
};

// times must not be empty. An even count takes the mean of the middle two.
TimingSummary Summarize(std::vector<double> times);

}  // namespace lumbox::cli
