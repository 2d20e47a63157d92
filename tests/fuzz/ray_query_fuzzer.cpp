// FindNearest, IsOccluded and ShadeRay on the built-in lists, with rays made
// from arbitrary bytes. Input: one RayInput.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_checks.h"
#include "render/shade_ray.h"
#include "scene/builtin_scene.h"

namespace {

using namespace lumbox;
using namespace lumbox::fuzz;

// Chains the lists as ShadeRay does; returns the object hit, or null.
const SceneObject* Nearest(float best, const Ray& ray) {
    const SceneObject* object = nullptr;
    const SceneLists& lists = GlobalScene().lists;
    for (int l = 0; l < lists.Count(); ++l) best = CheckedFindNearest(lists[l], best, ray.origin, ray.direction, object);
    return object;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    BuildScene();
    std::atexit(DestroyScene);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Ray ray = MakeRay(ReadRayInput(data, size));

    Nearest(ray.best, ray);
    const SceneLists& lists = GlobalScene().lists;
    for (int l = 0; l < lists.Count(); ++l) CheckedIsOccluded(lists[l], ray.dist, ray.origin, ray.direction);

    const Vector3 colour = ShadeRay(ray.origin, ray.direction);
    // ShadeRay's own search starts at the far limit; a ray that meets nothing
    // there gets the background exactly, with no factor applied.
    if (IsUnit(ray.direction) && !Nearest(kRoomFarLimit, ray)) {
        Require(std::memcmp(&colour, &g_background, sizeof colour) == 0,
                "ShadeRay missed everything but did not return the background");
    }
    return 0;
}
