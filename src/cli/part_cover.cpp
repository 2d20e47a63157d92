/*
 * Sweeps the picture from top to bottom to find how a set of rectangles covers it. The row edges
 * cut it into bands inside which the rectangles present do not change, so one walk from left to
 * right settles a band: a rectangle starting before the last one ended is an overlap and ends the
 * sweep, and a space between two is a gap. Gaps pass from band to band in open_gaps until they
 * stop growing.
 */
#include "cli/part_cover.h"

#include <algorithm>
#include <set>
#include <utility>

namespace lumbox::cli {

Cover CoverOf(const std::vector<TileRect>& rects, int width, int height) {
    Cover cover;
    // The rows where some rectangle starts or ends, and the picture's edges.
    std::vector<int> edges{0, height};
    for (const TileRect& r : rects) edges.push_back(r.y0), edges.push_back(r.y1);
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    // Rectangles by their first row, and those that cover the band in hand by
    // their first column.
    std::vector<int> by_top(rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i) by_top[i] = int(i);
    std::stable_sort(by_top.begin(), by_top.end(), [&](int a, int b) { return rects[a].y0 < rects[b].y0; });
    std::set<std::pair<int, int>> active;  // (x0, index)
    std::size_t next = 0;
    std::vector<TileRect> open_gaps;  // gaps of the band above, still growing downwards

    for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
        const int y0 = edges[e], y1 = edges[e + 1];
        // Ended rectangles go before new ones come in. y1 is exclusive, so one ending at row 64 is
        // gone from the band that starts at 64.
        for (auto it = active.begin(); it != active.end();)
            it = rects[std::size_t(it->second)].y1 <= y0 ? active.erase(it) : std::next(it);
        while (next < by_top.size() && rects[std::size_t(by_top[next])].y0 <= y0) {
            active.insert({rects[std::size_t(by_top[next])].x0, by_top[next]});
            ++next;
        }
        std::vector<TileRect> gaps;
        int covered_to = 0, last = -1;
        for (const auto& [x0, index] : active) {
            const TileRect& r = rects[std::size_t(index)];
            if (x0 < covered_to) {
                cover.first = std::min(index, last), cover.second = std::max(index, last);
                const TileRect& o = rects[std::size_t(last)];
                cover.overlap = {std::max(r.x0, o.x0), std::max(r.y0, o.y0), std::min(r.x1, o.x1), std::min(r.y1, o.y1)};
                // The gaps so far describe only the bands above, so they are dropped rather than
                // returned as a full answer.
                cover.gaps.clear();
                return cover;
            }
            if (x0 > covered_to) gaps.push_back({covered_to, y0, x0, y1});
            covered_to = r.x1, last = index;
        }
        if (covered_to < width) gaps.push_back({covered_to, y0, width, y1});
        // A gap under one of the same columns joins it.
        std::vector<TileRect> still_open;
        // In a 100 x 100 picture with {0,0,50,50} and {0,50,50,100}, the second band's gap
        // {50,50,100,100} takes y0 = 0 from the one above and becomes {50,0,100,100}.
        for (TileRect& g : gaps) {
            const auto above = std::find_if(open_gaps.begin(), open_gaps.end(), [&](const TileRect& o) {
                return o.x0 == g.x0 && o.x1 == g.x1 && o.y1 == g.y0;
            });
            if (above != open_gaps.end()) {
                g.y0 = above->y0;
                above->x1 = above->x0;  // taken over
            }
            still_open.push_back(g);
        }
        // A gap taken over is empty by now and lives on in still_open; the others ended with the
        // band above.
        for (const TileRect& o : open_gaps)
            if (o.x1 > o.x0) cover.gaps.push_back(o);
        open_gaps = std::move(still_open);
    }
    cover.gaps.insert(cover.gaps.end(), open_gaps.begin(), open_gaps.end());
    std::sort(cover.gaps.begin(), cover.gaps.end(),
              [](const TileRect& a, const TileRect& b) { return std::pair(a.y0, a.x0) < std::pair(b.y0, b.x0); });
    return cover;
}

}  // namespace lumbox::cli
