#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "cli/render_timing.h"

namespace {

using lumbox::cli::FormatMs;
using lumbox::cli::Summarize;
using lumbox::cli::TimingSummary;

// The median of an even count is the mean of the two middle times, whatever
// order the runs came in; the expected values are worked out by hand.
TEST(ReportTest, MedianAndFastestOfRuns) {
    struct Case {
        std::vector<double> times;
        double median, fastest;
    };
    const Case cases[] = {
        {{7.0}, 7.0, 7.0},
        {{5.0, 1.0}, 3.0, 1.0},
        {{4.0, 1.0, 3.0, 2.0}, 2.5, 1.0},     // middle two: 2 and 3
        {{10.0, 1.0, 1.0, 10.0}, 5.5, 1.0},   // middle two: 1 and 10
        {{2.0, 2.0, 9.0, 2.0}, 2.0, 2.0},     // middle two: 2 and 2
        {{6.0, 0.5, 8.0, 3.0, 100.0, 4.0}, 5.0, 0.5},  // middle two: 4 and 6
        {{3.0, 1.0, 2.0}, 2.0, 1.0},
        {{9.0, 8.0, 7.0, 1.0, 50.0}, 8.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.times.size());
        const TimingSummary s = Summarize(c.times);
        EXPECT_EQ(s.median_ms, c.median);
        EXPECT_EQ(s.fastest_ms, c.fastest);
    }
}

// Three significant digits at least, one decimal at least, the point a point
// in every locale: the user's (LANG=de_DE.UTF-8 writes a comma) is taken on.
TEST(ReportTest, TimesKeepThreeSignificantDigits) {
    std::setlocale(LC_ALL, "");
    struct Case {
        double ms;
        const char* text;
    };
    const Case cases[] = {
        {12345.67, "12345.7 ms"},
        {1234.5, "1234.5 ms"},
        {123.44, "123.4 ms"},
        {99.96, "100.0 ms"},
        {12.34, "12.3 ms"},
        {9.996, "10.00 ms"},
        {1.0, "1.00 ms"},
        {0.5, "0.500 ms"},
        {0.04123, "0.0412 ms"},
        {0.005126, "0.00513 ms"},
        {0.000123, "0.000123 ms"},
        {0.0, "0.0 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(FormatMs(c.ms), c.text);
    }
    std::setlocale(LC_ALL, "C");
}

}  // namespace
