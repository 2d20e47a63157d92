#pragma once

#include <cstdint>

#include "math/vector.h"
#include "scene/scene_object.h"

namespace lumbox {

// The bounding box of a list of triangles with a margin that covers the
// rounding of their Intersect, so that a ray which misses it provably gets
// no hit from any of them. Made by Build; only lists of well-shaped triangles
// of moderate size get one.
struct ListBounds {
    SceneObject* const* objects = nullptr;  // the list it describes; null for none
    std::int32_t count = 0;
    double lo[3] = {0, 0, 0};  // the box of the vertices, grown by the margin
    double hi[3] = {0, 0, 0};

    // Describes the given objects when it can, else nothing.
    static ListBounds Make(SceneObject* const* objects, std::int32_t count);

    // False for a list filled or changed by hand since Build.
    bool Describe(SceneObject* const* list_objects, std::int32_t list_count) const {
        return objects && objects == list_objects && count == list_count;
    }

    // True only when no triangle can return a distance t with from <= t < to.
    bool Misses(const Vector4& origin, const Vector4& direction, double from, double to) const;
};

}  // namespace lumbox
