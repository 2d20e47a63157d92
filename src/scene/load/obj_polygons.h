#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <thread>
#include <string_view>
#include <vector>

#include "scene/load/obj_scan.h"

namespace lumbox {

// An OBJ file's geometry as either parser reads it, before any check: the
// numbers of its v and vn statements and its polygons' corners, indices
// resolved to count from 0 (relative ones against the statements before
// them) but not yet checked against the arrays.
struct ObjPolygons {
    std::vector<float> vertices;  // x, y, z of each v statement
    std::vector<float> normals;   // x, y, z of each vn statement
    std::vector<std::int32_t> cornerVertex;
    std::vector<std::int32_t> cornerNormal;    // -1 where a corner gives none
    std::vector<std::uint32_t> polygonStart;   // corners of polygon p: [start[p], start[p + 1])
    std::vector<std::uint32_t> polygonLine;
    std::vector<std::int32_t> polygonMaterial; // -1 for the default
};

// The plain parser: the text split at line ends into pieces parsed on up to
// threads threads (0: one a core), for texts the scan found plain. It reads
// every number and index exactly as tinyobjloader does, so both give the same
// ObjPolygons. False when something needs tinyobjloader's own judgement (an
// index of 0, or of a form it reads in its own way); the caller then uses it.
bool ParsePlainObj(std::string_view text, const ObjScan& scan, unsigned threads, ObjPolygons& out);

// The text a thread takes at the least when a text is cut into pieces.
inline constexpr std::size_t kPieceBytes = std::size_t(1) << 20;

// The threads to use for work units of work: requested, or one a core for
// 0, and one for less than a unit's worth a thread.
unsigned LoadThreads(unsigned requested, std::size_t work, std::size_t unit);

// Runs fn(part, begin, end) over [0, count) in up to threads contiguous
// ranges, one a thread, the calling thread taking part 0. The ranges depend
// only on count and threads; a thread that cannot be started leaves its
// range to the calling thread. Returns the number of parts.
template <class Fn>
std::size_t ForRanges(std::size_t count, unsigned threads, Fn&& fn) {
    const std::size_t parts = std::max<std::size_t>(1, std::min<std::size_t>(threads, count));
    const auto begin = [&](std::size_t k) { return count * k / parts; };
    std::vector<std::thread> workers;
    std::size_t started = 1;
    try {
        workers.reserve(parts - 1);
        for (; started < parts; ++started)
            workers.emplace_back([&fn, &begin, started] { fn(started, begin(started), begin(started + 1)); });
    } catch (const std::exception&) {
    }
    fn(std::size_t(0), begin(0), begin(1));
    for (std::size_t k = started; k < parts; ++k) fn(k, begin(k), begin(k + 1));
    for (std::thread& w : workers) w.join();
    return parts;
}

}  // namespace lumbox
