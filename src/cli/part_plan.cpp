/*
 * Divides a picture into parts along tile edges and parses and prints the texts that name parts
 * and rectangles. PartPlan tries each number of horizontal bands, scores it by the largest part it
 * would give, and cuts the picture with the best. Scoring and cutting both use SplitAt, so their
 * shares agree exactly. The result depends only on size and count, so separate runs get the same
 * plan.
 */
#include "cli/part_plan.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <string_view>

namespace lumbox::cli {
namespace {

constexpr int kTile = PictureJob::kTileSize;

int TilesAlong(int pixels) { return (pixels + kTile - 1) / kTile; }

// Where share i of n starts when total things are split evenly: floor(i * total / n).
int SplitAt(long long i, long long total, long long n) { return int(i * total / n); }

// The largest part, in tiles, with the tile rows in bands bands; INT_MAX
// when some band would hold more parts than it has tile columns.
long long LargestPart(int rows, int columns, int count, int bands) {
    long long largest = 0;
    // A band never has zero parts to divide by, because PartPlan tries no more bands than there
    // are parts.
    for (int b = 0; b < bands; ++b) {
        const int height = SplitAt(b + 1, rows, bands) - SplitAt(b, rows, bands);
        const int parts = SplitAt(b + 1, count, bands) - SplitAt(b, count, bands);
        if (parts > columns) return LLONG_MAX;
        largest = std::max(largest, (long long)height * ((columns + parts - 1) / parts));
    }
    return largest;
}

// A whole number in plain decimal digits, no sign, at most INT_MAX.
bool ReadWhole(std::string_view text, int& out) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    // from_chars would accept a minus sign, which the loop above has ruled out. It reports
    // 2147483648 as out of range.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

int MaxParts(int width, int height) { return TilesAlong(width) * TilesAlong(height); }

std::vector<TileRect> PartPlan(int width, int height, int count) {
    const int rows = TilesAlong(height), columns = TilesAlong(width);
    int bands = 1;
    long long best = LLONG_MAX;
    for (int b = 1; b <= std::min(count, rows); ++b) {
        const long long largest = LargestPart(rows, columns, count, b);
        // On a tie the higher number of bands wins. For 4 x 4 tiles and 4 parts, 1 to 4 bands all
        // give a largest part of 4 tiles, so the plan is four full-width strips. A count from 1 to
        // MaxParts has at least one division that fits.
        if (largest <= best) best = largest, bands = b;
    }
    std::vector<TileRect> plan;
    plan.reserve(std::size_t(count));
    for (int b = 0; b < bands; ++b) {
        // The last tile may stick out past the picture, so the end is clipped to it.
        const int y0 = SplitAt(b, rows, bands) * kTile, y1 = std::min(SplitAt(b + 1, rows, bands) * kTile, height);
        const int parts = SplitAt(b + 1, count, bands) - SplitAt(b, count, bands);
        for (int p = 0; p < parts; ++p) {
            const int x0 = SplitAt(p, columns, parts) * kTile;
            const int x1 = std::min(SplitAt(p + 1, columns, parts) * kTile, width);
            plan.push_back({x0, y0, x1, y1});
        }
    }
    return plan;
}

std::optional<PartIndex> ParsePartIndex(const std::string& text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    PartIndex part;
    const std::string_view all = text;
    if (!ReadWhole(all.substr(0, slash), part.index) || !ReadWhole(all.substr(slash + 1), part.count)) return std::nullopt;
    // Indices start at 0: 0/8 to 7/8 are accepted and 8/8 is not. This also refuses a count of 0.
    if (part.index >= part.count) return std::nullopt;
    return part;
}

std::optional<TileRect> ParseCrop(const std::string& text) {
    int v[4];
    std::string_view rest = text;
    for (int i = 0; i < 4; ++i) {
        // The fourth number takes all that is left, so a fifth would leave a comma in it, which
        // ReadWhole refuses. Whether the corners are in order or inside the picture is not checked
        // here.
        const std::size_t comma = i < 3 ? rest.find(',') : rest.size();
        if (comma == std::string_view::npos || !ReadWhole(rest.substr(0, comma), v[i])) return std::nullopt;
        rest.remove_prefix(i < 3 ? comma + 1 : comma);
    }
    return TileRect{v[0], v[1], v[2], v[3]};
}

std::string PartFileName(const PartIndex& part) {
    // Padded to the width of the highest index, at least two digits, so that names sort in part
    // order: 07-of-100, but 007-of-101.
    const int digits = std::max(2, int(std::to_string(part.count - 1).size()));
    const auto padded = [digits](int n) {
        std::string text = std::to_string(n);
        return std::string(std::size_t(std::max(0, digits - int(text.size()))), '0') + text;
    };
    return "lumbox.part-" + padded(part.index) + "-of-" + padded(part.count) + ".exr";
}

std::string RectText(const TileRect& r) {
    return std::to_string(r.x0) + "," + std::to_string(r.y0) + "," + std::to_string(r.x1) + "," + std::to_string(r.y1);
}

}  // namespace lumbox::cli
