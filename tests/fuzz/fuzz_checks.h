#pragma once

#include <cstddef>
#include <cstdint>

#include "math/vector.h"
#include "scene/object_list.h"
#include "scene/scene.h"

namespace lumbox::fuzz {

// Reports a broken property and aborts, which libFuzzer records as a crash
// together with the input that caused it.
[[noreturn]] void Fail(const char* what);

inline void Require(bool ok, const char* what) {
    if (!ok) Fail(what);
}

// How a fuzz input turns into a ray. The raw bytes are read as floats, so
// NaN, infinities, denormals and zero vectors come straight from the input.
enum class Aim : std::uint32_t {
    kRaw = 0,        // direction as given, unit or not
    kNormalised = 1, // Normalize3 of the given direction
    kAtPoint = 2,    // from origin towards the point given as direction
    kPrimary = 3,    // the camera's ray through (direction.x, direction.y); needs the scene
};

// The leading bytes of every input; a short input is padded with zeros.
struct RayInput {
    std::uint32_t aim;  // low two bits: an Aim
    float origin[4];
    float direction[4];
    float best;  // FindNearest's starting distance
    float dist;  // IsOccluded's distance
};
static_assert(sizeof(RayInput) == 44, "seed files rely on this layout");

struct Ray {
    Vector4 origin;
    Vector4 direction;
    float best;
    float dist;
};

RayInput ReadRayInput(const std::uint8_t* data, std::size_t size);
Ray MakeRay(const RayInput& in);

// The queries' outputs are defined only for unit directions; elsewhere just
// their bounds are checked.
bool IsUnit(const Vector4& direction);

// FindNearest, checked against its contract: the result is best itself with
// the outputs untouched, or a distance d with 0 <= d < best from one of the
// list's objects. For a unit direction the result, outputs and the tie rule
// are also checked against the objects' own Intersect. Returns the result.
float CheckedFindNearest(const ObjectList& list, float best, const Vector4& origin,
                         const Vector4& direction, const SceneObject*& object);

// IsOccluded; for a unit direction its answer is checked against Intersect.
bool CheckedIsOccluded(const ObjectList& list, float dist, const Vector4& origin,
                       const Vector4& direction);

// The packet path's queries over the scene's lists in their order, four rays
// at once, against each object's own Intersect lane by lane: the candidate
// test over the four rays, then the nearest hit from each lane's best and the
// occlusion over each lane's stretch; then the four origins as shading's
// shadow rays towards the scene's light, with the light-side skip. Checked
// for every ray, unit or not. Does nothing for lists of more than the packet
// scene holds.
void CheckPacketQueries(const Scene& scene, const Ray (&rays)[4]);

}  // namespace lumbox::fuzz
