#pragma once

#include <optional>
#include <string>
#include <vector>

#include "render/picture_job.h"

namespace lumbox::cli {

// Part index of count, 0 <= index < count, as job arrays number their tasks.
struct PartIndex {
    int index = 0;
    int count = 1;
};

// The most parts a width x height picture splits into: one a tile.
int MaxParts(int width, int height);

// The count rectangles that part a width x height picture, in part order,
// each of whole tiles (PictureJob::kTileSize; the last row and column of
// tiles may be short). The rule, fixed by the picture and count alone:
// for a number of bands B from 1 to min(count, tile rows), the tile rows are
// split into B bands of nearly equal height (band b starts at row
// floor(b * rows / B)), the parts into the bands as evenly (band b holds
// parts floor(b * count / B) ..), and each band's tile columns among its
// parts the same way; B is the one whose largest part, in tiles, is the
// smallest, among equals the largest B. Parts are numbered band by band from
// the top, left to right. count must lie in 1 .. MaxParts(width, height).
std::vector<TileRect> PartPlan(int width, int height, int count);

// "K/N" with 0 <= K < N, plain decimal; empty when it is not that.
std::optional<PartIndex> ParsePartIndex(const std::string& text);

// "X0,Y0,X1,Y1" in plain decimal; empty when it is not that. Bounds are
// checked against the picture by the caller.
std::optional<TileRect> ParseCrop(const std::string& text);

// "lumbox.part-03-of-16.exr": the index and the count zero-padded to the
// width of count - 1, at least two digits, so the names sort in part order.
std::string PartFileName(const PartIndex& part);

// "X0,Y0,X1,Y1", as --crop takes it.
std::string RectText(const TileRect& r);

}  // namespace lumbox::cli
