#pragma once

#include <memory>
#include <vector>

#include "math/vector.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/object_list.h"

namespace lumbox {

// A loaded mesh with its hierarchy (render/scene_mesh.h). Only declared here:
// the hierarchy is built in src/accel over the scene's own Mesh and triangle
// test, so the scene may carry one but never looks inside it.
struct SceneMesh;

// The object lists of a scene in query order: both queries ask them in this
// order, so at equal distances an earlier list keeps the hit. Either owns its
// lists or reads them through slots held elsewhere. Not copyable; moving keeps
// every list where it is.
class SceneLists {
public:
    SceneLists() = default;

    // Owns lists, none of them null.
    explicit SceneLists(std::vector<std::unique_ptr<ObjectList>> lists);

    // Reads list i through *slots[i] at every query, so the pointers may be
    // changed while no query runs, as the dialog's global lists are. The count
    // slots must outlive this and point to built lists whenever it is queried.
    // Allocates nothing.
    SceneLists(const ObjectList* const* const* slots, int count) : m_slots(slots), m_count(count) {}

    SceneLists(SceneLists&& other) noexcept;
    SceneLists& operator=(SceneLists&& other) noexcept;

    int Count() const { return m_count; }
    // index in 0 .. Count() - 1.
    const ObjectList& operator[](int index) const { return **m_slots[index]; }

private:
    std::vector<std::unique_ptr<ObjectList>> m_owned;
    std::vector<const ObjectList*> m_ownedPointers;       // what the slots of owned lists point to
    std::vector<const ObjectList* const*> m_ownedSlots;  // m_slots of owned lists
    const ObjectList* const* const* m_slots = nullptr;
    int m_count = 0;
};

// Everything that decides a picture besides the camera it is seen through.
// Read-only while rendered: any number of pictures may read one scene at once.
struct Scene {
    // The objects and their materials, in query order.
    SceneLists lists;

    Light light;
    Vector3 background;  // the colour of a ray that meets nothing

    // Primary rays start on the plane nearDistance in front of the eye; the
    // nearest-hit search ignores hits at farLimit along a ray or beyond.
    // 0 < nearDistance, both finite.
    float nearDistance;
    float farLimit;

    // The camera a picture takes when it is given none.
    CameraSettings camera;

    // A loaded mesh, asked after the lists, so that at equal distances the
    // lists keep the hit; null for the room. Shared, read-only: copies of a
    // scene's settings may share one mesh.
    std::shared_ptr<const SceneMesh> mesh;
};

// The second plane through which each primary ray is formed lies this many
// times as far as the near one. It only places the ray's second point; a
// fixed ratio rounds that step alike at every scale.
inline constexpr double kFarPlaneRatio = 10000.0;

// view's eye, look-at point, up and field of view with scene's planes in
// place of its own: the near plane at scene.nearDistance and the far one
// kFarPlaneRatio times as far, rounded once.
CameraSettings WithScenePlanes(const CameraSettings& view, const Scene& scene);

}  // namespace lumbox
