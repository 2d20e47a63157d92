#include "accel/bvh_binning.h"

namespace lumbox::bvh_build_detail {

// The least surface-area cost over every bin boundary of every axis, each
// side's area weighted by the blocks its faces fill; the first of equal
// costs in axis and bin order.
Split BestSplit(const Bins& bins, const Binner& binner) {
    Split best;
    double bestCost = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k) {
        if (binner.scale[k] == 0) continue;
        double rightArea[kBins];
        std::int32_t rightCount[kBins];
        Box4 right;
        std::int32_t n = 0;
        for (int b = binner.bins - 1; b > 0; --b) {
            right.Grow(bins.box[k][b]);
            n += bins.count[k][b];
            rightArea[b] = HalfArea(right), rightCount[b] = n;
        }
        Box4 left;
        std::int32_t m = 0;
        for (int b = 1; b < binner.bins; ++b) {
            left.Grow(bins.box[k][b - 1]);
            m += bins.count[k][b - 1];
            if (m == 0 || rightCount[b] == 0) continue;
            const double cost = HalfArea(left) * BlockCount(m) + rightArea[b] * BlockCount(rightCount[b]);
            if (cost < bestCost) bestCost = cost, best = {k, b};
        }
    }
    return best;
}

}  // namespace lumbox::bvh_build_detail
