#pragma once

#include <string>

#include "scene/load/load_result.h"

namespace lumbox {

// Reads a scene file once into memory and loads it by its extension, in any
// case: .obj (LoadObjText), .gltf and .glb (LoadGltfBytes). A file of another
// name is taken as binary glTF when it starts with the "glTF" magic, as JSON
// glTF when its first character other than white space is "{", else as OBJ.
// Never throws: running out of memory is an I/O error like the others.
LoadResult LoadSceneFile(const std::string& path, const LoadOptions& options = {});

}  // namespace lumbox
