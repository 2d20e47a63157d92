#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "math/vector.h"
#include "scene/camera.h"
#include "scene/mesh.h"

namespace lumbox {

// A point light as a scene file gives it, in world space. The colour is
// linear; intensity is the file's own factor (1 where it gives none), kept
// apart so that the scene decides how to scale it.
struct PointLight {
    Vector3 position;
    Vector3 colour;
    float intensity;
};

// What a scene file holds besides its triangles: a camera and lights where it
// gives them, and one line for each kind of thing that was ignored.
struct LoadedScene {
    Mesh mesh;
    std::optional<CameraSettings> camera;
    std::vector<PointLight> lights;
    std::vector<std::string> warnings;
};

// Bad content (a file that is not what it claims, or asks for something
// impossible) and failed input or output (missing, unreadable, a folder, too
// large, changed while read) are kept apart: programs exit 2 and 1 for them.
enum class LoadErrorKind { kContent, kIo };

struct LoadError {
    LoadErrorKind kind;
    std::string message;  // "FILE:LINE: what" where the line is known, else "FILE: what"
};

// Either a scene or why there is none.
struct LoadResult {
    std::optional<LoadedScene> scene;
    LoadError error{LoadErrorKind::kContent, {}};

    bool Ok() const { return scene.has_value(); }
};

// How a file is loaded. The limits keep hostile input bounded: a file is
// read once, whole, into memory; anything larger than maxFileBytes is refused
// before it is parsed, and so is a text line longer than maxLineBytes, and a
// scene of more than maxTriangles (a small glTF file can instance a mesh many
// times over).
struct LoadOptions {
    std::size_t maxFileBytes = std::size_t(1) << 30;
    std::size_t maxLineBytes = std::size_t(1) << 16;
    std::size_t maxTriangles = std::size_t(50) << 20;
    unsigned threads = 0;     // for parsing and cutting polygons; 0: one a core
    bool plainParser = true;  // false sends every OBJ file through tinyobjloader
};

}  // namespace lumbox
