#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "scene/load/obj_scan.h"
#include "scene/load/ranges.h"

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

}  // namespace lumbox
