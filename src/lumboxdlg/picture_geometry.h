#pragma once

#include <cmath>

namespace lumbox {

// Where the picture goes in a client area of width x height logical pixels:
// a square of side S with its upper-left corner at (left, top). S is 0 when
// the area is too small; then nothing is drawn.
struct PictureSquare {
    static constexpr int kMargin = 10;
    static constexpr int kLeft = 120;
    int left;
    int top;
    int side;
};

inline PictureSquare ComputePictureSquare(int width, int height) {
    int h = height - 2 * PictureSquare::kMargin;
    int w = width - PictureSquare::kMargin - PictureSquare::kLeft;
    if (h < 0) h = 0;
    if (w < 0) w = 0;
    return {PictureSquare::kLeft, PictureSquare::kMargin, h < w ? h : w};
}

// The frame-buffer row (or column) shown by window row (or column) i of a
// square of the given side: the floor of i * 256 / side.
inline int SourceIndex(int i, int side) { return (i * 256) / side; }

// The window rows i of a square of the given side that show source rows
// first to last: SourceIndex(i, side) lies in [first, last]. Empty (first >
// last in the result) when the square skips all of them.
struct WindowRows {
    int first;
    int last;
};

inline WindowRows ComputeWindowRows(int first, int last, int side) {
    int top = (first * side + 255) / 256;
    int bottom = ((last + 1) * side - 1) / 256;
    if (bottom > side - 1) bottom = side - 1;
    return {top, bottom};
}

// The first device pixel of logical coordinate c at the given device pixel
// ratio. A device pixel belongs to the logical pixel that holds its centre:
// device pixel k shows logical pixel floor((k + 0.5) / ratio), the nearest
// neighbour, so logical pixel c covers DeviceEdge(c) to DeviceEdge(c + 1) - 1.
inline int DeviceEdge(int c, double ratio) { return static_cast<int>(std::ceil(c * ratio - 0.5)); }

// Upper-left corner of the icon drawn centred in a minimised window. The
// division truncates toward zero: a width of 0 and a 32-pixel icon give -15.
struct IconOrigin {
    int x;
    int y;
};

inline IconOrigin ComputeIconOrigin(int width, int height, int cxIcon, int cyIcon) {
    return {(width - cxIcon + 1) / 2, (height - cyIcon + 1) / 2};
}

}  // namespace lumbox
