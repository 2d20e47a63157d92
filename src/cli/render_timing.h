#pragma once

#include <string>
#include <vector>

namespace lumbox::cli {

struct TimingSummary {
    double median_ms;
    double fastest_ms;
};

// times must not be empty. An even count takes the mean of the middle two.
TimingSummary Summarize(std::vector<double> times);

// A duration in milliseconds for the report, to at least three significant
// digits and at least one decimal ("1234.5 ms", "12.3 ms", "0.0412 ms"), so
// that a short render never shows as "0.0 ms". Digits stop at nanoseconds.
std::string FormatMs(double ms);

}  // namespace lumbox::cli
