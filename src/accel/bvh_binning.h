#pragma once

// What both parts of the build, the top split in parallel and the subtrees
// each on one thread, sort faces by: their boxes in lanes, the bins of their
// centres, and the surface-area cost of a split.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "accel/build_pool.h"
#include "accel/bvh_layout.h"
#include "accel/face_bounds.h"
#include "math/hot_clones.h"
#include "math/lanes.h"

namespace lumbox::bvh_build_detail {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kBins = 32;
constexpr int kMedianDepth = 48;  // from this many levels on every split halves its range
// As many faces as a float's bits can carry as a finite number beside a
// face's box (PrimRef), and more than the chunks can hold.
constexpr std::size_t kMaxFaces = std::size_t(1) << 30;

LUMBOX_FORCE_INLINE Floats4 Min4(const Floats4& a, const Floats4& b) { return a < b ? a : b; }
LUMBOX_FORCE_INLINE Floats4 Max4(const Floats4& a, const Floats4& b) { return a > b ? a : b; }

inline Box EmptyBox() { return {{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}}; }

// A boxed face as the splits sort it: its grown box in lanes x, y, z; the
// lower corner's fourth lane holds the face's index, the upper's 0.
struct PrimRef {
    Floats4 lo, hi;

    static PrimRef Of(const Box& box, std::int32_t face) {
        float index;
        std::memcpy(&index, &face, sizeof index);
        return {Floats4{box.lo[0], box.lo[1], box.lo[2], index}, Floats4{box.hi[0], box.hi[1], box.hi[2], 0}};
    }
    std::int32_t Face() const { return __builtin_bit_cast(Ints4, lo)[3]; }
    // Twice the centre, in x, y, z: the splits compare nothing else.
    Floats4 Centre() const { return lo + hi; }
};

// A box in lanes x, y, z (the fourth unused): grown by min and max of all
// four lanes at once.
struct Box4 {
    Floats4 lo = Splat(kInf), hi = Splat(-kInf);

    void Grow(const Floats4& l, const Floats4& h) { lo = Min4(lo, l), hi = Max4(hi, h); }
    void Grow(const Box4& b) { Grow(b.lo, b.hi); }
    Box ToBox() const { return {{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}}; }
};

inline double HalfArea(const Box& b) {
    const double x = double(b.hi[0]) - b.lo[0], y = double(b.hi[1]) - b.lo[1], z = double(b.hi[2]) - b.lo[2];
    return x * y + y * z + z * x;
}

inline double HalfArea(const Box4& b) {
    const Floats4 d = b.hi - b.lo;
    const double x = d[0], y = d[1], z = d[2];
    return x * y + y * z + z * x;
}

// Faces to sort. The array's pages are first touched in parallel, a span of
// 2 MiB per thread at a time: threads writing to neighbouring pages of one
// span would wait for each other on the span's page-table lock, and writing
// it from one thread would take as long as the work it is for.
struct PrimArray {
    std::unique_ptr<PrimRef[]> data;
    std::size_t size = 0;

    void Allocate(std::size_t n, BuildPool& pool) {
        data.reset(new PrimRef[n]), size = n;
        constexpr std::size_t kSpan = (std::size_t(2) << 20) / sizeof(PrimRef);
        pool.For((n + kSpan - 1) / kSpan, [&](std::size_t s) {
            std::fill(data.get() + s * kSpan, data.get() + std::min(n, (s + 1) * kSpan), PrimRef{});
        });
    }
    void Free() { data.reset(), size = 0; }
    PrimRef& operator[](std::size_t i) { return data[i]; }
};

// The union of some faces' boxes and the box of their centres.
struct RangeStats {
    Box4 box, centres;

    void Add(const PrimRef& p) {
        box.Grow(p.lo, p.hi);
        const Floats4 c = p.Centre();
        centres.Grow(c, c);
    }
    void Merge(const RangeStats& o) {
        box.Grow(o.box);
        centres.Grow(o.centres);
    }
};

// Which of `bins` equal slices of the centres' box a face's centre lies in,
// per axis; an axis without extent cannot split. A range of few faces gets
// as many bins as faces, at most kBins.
struct Binner {
    Floats4 base, scale;  // a scale of 0 marks an axis that cannot split
    int bins;

    Binner(const Box4& centres, std::int32_t faces) : bins(int(std::min<std::int32_t>(faces, kBins))) {
        base = centres.lo;
        scale = Floats4{};
        for (int k = 0; k < 3; ++k) {
            const float extent = centres.hi[k] - centres.lo[k];
            scale[k] = extent > 0 ? float(std::min(bins * 0.999 / extent, 0x1p100)) : 0.0f;
        }
    }
    bool Splits() const { return scale[0] > 0 || scale[1] > 0 || scale[2] > 0; }
    // The bin on each axis; a product too large for the bins is held to the
    // last, infinity included.
    Ints4 BinsOf(const PrimRef& p) const {
        const Floats4 at = Min4((p.Centre() - base) * scale, Splat(float(bins - 1)));
        return __builtin_convertvector(at, Ints4);
    }
};

struct Bins {
    Box4 box[3][kBins];
    std::int32_t count[3][kBins];

    void Clear(int bins) {
        for (int k = 0; k < 3; ++k)
            for (int b = 0; b < bins; ++b) box[k][b] = Box4{}, count[k][b] = 0;
    }
    void Add(const PrimRef& p, const Binner& binner) {
        const Ints4 at = binner.BinsOf(p);
        for (int k = 0; k < 3; ++k) {
            box[k][at[k]].Grow(p.lo, p.hi);
            ++count[k][at[k]];
        }
    }
    void Merge(const Bins& o, int bins) {
        for (int k = 0; k < 3; ++k)
            for (int b = 0; b < bins; ++b) box[k][b].Grow(o.box[k][b]), count[k][b] += o.count[k][b];
    }
};

// A split of a range: the faces whose centre lies in a bin below `bin` on
// `axis` go first; axis -1 halves the range as it stands.
struct Split {
    int axis = -1;
    int bin = 0;
};

inline double BlockCount(std::int32_t n) { return double((n + bvh_ref::kMaxLeaf - 1) / bvh_ref::kMaxLeaf); }

// The least surface-area cost over every bin boundary of every axis, each
// side's area weighted by the blocks its faces fill; the first of equal
// costs in axis and bin order.
Split BestSplit(const Bins& bins, const Binner& binner);

inline bool GoesFirst(const PrimRef& p, const Split& s, const Binner& binner) {
    return binner.BinsOf(p)[s.axis] < s.bin;
}

}  // namespace lumbox::bvh_build_detail
