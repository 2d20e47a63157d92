#pragma once

#include <vector>

#include "render/picture_job.h"

namespace lumbox::cli {

// How rectangles cover a width x height picture: the first two that overlap
// (by index, first < second; -1 when none do), else the pixels none covers,
// as rectangles (a band of rows at a time, equal neighbours joined).
struct Cover {
    int first = -1, second = -1;
    TileRect overlap{};          // pixels both cover
    std::vector<TileRect> gaps;  // empty when every pixel is covered once

    bool Overlaps() const { return first >= 0; }
};

// Every rect must lie within the picture and be non-empty. The sweep goes
// through the distinct row edges, so it takes about parts x (parts in a row
// of them) steps, not parts squared.
Cover CoverOf(const std::vector<TileRect>& rects, int width, int height);

}  // namespace lumbox::cli
