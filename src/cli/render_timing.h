#pragma once

#include <vector>

namespace lumbox::cli {

// Renders the whole picture into the frame buffer through ResetRender and
// RenderStep, exactly as the dialog does, and returns the time it took in
// milliseconds. The scene must be built.
double RenderPicture();

struct TimingSummary {
    double median_ms;
    double fastest_ms;
};

// times must not be empty. An even count takes the mean of the middle two.
TimingSummary Summarize(std::vector<double> times);

}  // namespace lumbox::cli
