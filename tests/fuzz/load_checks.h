#pragma once

#include <string>

#include "scene/load/load_result.h"

namespace lumbox::fuzz {

// Checks a loader's result against its contract: an error names the path
// and is one line; a scene has faces, every index within its array, finite
// positions, unit normals, finite materials, and a camera and lights of
// finite values.
void CheckLoadResult(const LoadResult& result, const std::string& path);

// Paths in a folder that does not exist, so that the files an input names
// relative to them are never found.
inline const std::string kFuzzFolder = "/nonexistent-lumbox-fuzz/";

// Small limits, so that a run meets them often.
inline const LoadOptions kFuzzOptions{std::size_t(1) << 20, std::size_t(1) << 12, std::size_t(1) << 20};

}  // namespace lumbox::fuzz
