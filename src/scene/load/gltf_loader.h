#pragma once

#include <string>
#include <string_view>

#include "scene/load/load_result.h"

namespace lumbox {

// A glTF 2.0 file, already read from path: JSON (.gltf) or binary (.glb).
// The triangles of every mesh the default scene's node tree instances (the
// first scene where none is the default, every root node where there is no
// scene), each node's matrix or translation, rotation and scale applied, its
// normals by the inverse transpose and renormalised, faces in the order of
// the tree walk. Materials by MaterialFromMetallicRoughness; the first
// perspective camera met, its yfov in degrees; KHR_lights_punctual point
// lights. External buffers are read only from path's own folder, through a
// relative name without "..", and within the size limit; images are never
// read, wherever they are. What is not supported is one warning per kind.
// Throws std::bad_alloc when memory runs out, nothing else.
LoadResult LoadGltfBytes(const std::string& path, std::string_view bytes, bool binary, const LoadOptions& options);

}  // namespace lumbox
