// ObjectList::Build from arbitrary bytes, then queries on what was built.
// Input: a RayInput, then 108-byte records (a partial last record is ignored).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "fuzz_checks.h"
#include "math/operations.h"
#include "scene/builtin_scene.h"
#include "scene/object_list.h"
#include "scene/object_record.h"
#include "scene/scene.h"

namespace {

using namespace lumbox;
using namespace lumbox::fuzz;

// Aims at every object as well as along the input's ray, since arbitrary
// directions rarely hit anything.
Vector4 Target(const ObjectRecord& r) {
    if (r.type == kSphere) return {r.centre[0], r.centre[1], r.centre[2], 1.0f};
    const auto& v = r.vertices;
    return {float((double(v[0][0]) + v[1][0] + v[2][0]) / 3),
            float((double(v[0][1]) + v[1][1] + v[2][1]) / 3),
            float((double(v[0][2]) + v[1][2] + v[2][2]) / 3), 1.0f};
}

void Query(const ObjectList& list, const Ray& ray) {
    const SceneObject* object = nullptr;
    CheckedFindNearest(list, ray.best, ray.origin, ray.direction, object);
    CheckedIsOccluded(list, ray.dist, ray.origin, ray.direction);
}

void CheckBuilt(const ObjectList& list, const std::vector<ObjectRecord>& records) {
    const auto count = static_cast<std::int32_t>(records.size());
    Require(list.m_count == count, "Build made the wrong number of objects");
    Require((count == 0) == (list.m_objects == nullptr), "an empty list must have no array");
    for (std::int32_t i = 0; i < count; ++i) {
        const SceneObject* object = list.m_objects[i];
        Require(object != nullptr, "Build left a slot empty");
        Require(object->m_type == records[i].type, "Build did not keep the table's order");
        Require(std::memcmp(&object->m_material, &records[i].material, sizeof(Material)) == 0,
                "an object's material is not its record's");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const RayInput input = ReadRayInput(data, size);
    const Ray ray = MakeRay(input);

    // Copied out: the input need not be aligned for ObjectRecord.
    const std::size_t skip = size < sizeof input ? size : sizeof input;
    std::vector<ObjectRecord> records((size - skip) / sizeof(ObjectRecord));
    if (!records.empty()) std::memcpy(records.data(), data + skip, records.size() * sizeof(ObjectRecord));

    bool valid = true;
    for (const ObjectRecord& r : records) valid = valid && (r.type == kSphere || r.type == kTriangle);

    ObjectList list;
    try {
        list.Build(records.data(), static_cast<std::int32_t>(records.size()));
        Require(valid, "Build accepted a record whose type is neither 0 nor 1");
    } catch (const std::invalid_argument&) {
        Require(!valid, "Build refused a table of valid records");
        Require(list.m_count == 0 && list.m_objects == nullptr, "a refused Build left objects behind");
        Query(list, ray);  // an emptied list answers like a new one
        return 0;
    }

    CheckBuilt(list, records);
    Query(list, ray);
    // The packets take the input's ray and those aimed at the first objects,
    // with the input's direction as a point for the light.
    Ray lanes[4] = {ray, ray, ray, ray};
    std::size_t aimedCount = 0;
    for (const ObjectRecord& r : records) {
        Ray aimed = ray;
        aimed.direction = Target(r) - ray.origin;
        aimed.direction.w = 0.0f;
        Normalize3(aimed.direction, aimed.direction);
        Query(list, aimed);
        if (aimedCount < 3) lanes[++aimedCount] = aimed;
    }
    const ObjectList* const listed = &list;
    const ObjectList* const* const slot = &listed;
    Scene scene = RoomScene(SceneLists(&slot, 1));
    scene.light.position = {input.direction[0], input.direction[1], input.direction[2], 1.0f};
    CheckPacketQueries(scene, lanes);
    const Ray same[4] = {lanes[aimedCount], lanes[aimedCount], lanes[aimedCount], lanes[aimedCount]};
    CheckPacketQueries(scene, same);
    return 0;  // the list's destructor runs here; LeakSanitizer checks every input
}
