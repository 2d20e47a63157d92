#pragma once

#include <string>
#include <string_view>

#include "scene/load/load_result.h"

namespace lumbox {

// An OBJ text, already read from path, with the MTL files its mtllib lines
// name read relative to path's folder. Triangles and polygons (split by
// Triangulate), in the file's order whatever its objects and groups; usemtl
// picks materials by MaterialFromMtl, and faces without one, or with a name
// no MTL file defines, get DefaultMaterial. A face has vertex normals when
// every corner gives one; otherwise it is flat. Refused as bad content, with
// the line: control bytes, overlong lines, coordinates that are not numbers
// or not finite, faces of more than kMaxFaceCorners corners or with an index
// out of range, and a file without faces. A missing or unreadable MTL file is
// a warning.
// Throws std::bad_alloc when memory runs out, nothing else.
LoadResult LoadObjText(const std::string& path, std::string_view text, const LoadOptions& options);

// tinyobjloader keeps a face's corner count in a byte.
inline constexpr unsigned kMaxFaceCorners = 255;

}  // namespace lumbox
