#include "scene/object_list.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "math/hot_clones.h"

namespace lumbox {
namespace {

// Objects are deleted as the kind they were made as.
void DeleteObject(SceneObject* object) {
    if (object->m_type == kSphere)
        delete static_cast<Sphere*>(object);
    else
        delete static_cast<Triangle*>(object);
}

template <class Kind>
SceneObject* MakeObject(const ObjectRecord& record) {
    Kind* object = new Kind;
    object->InitFromRecord(record);
    return object;
}

// The distance the object's Intersect returns, or for a triangle the distance
// it returns if the hit point passes the inside test: either way Intersect
// returns this value or the miss value, so an object whose value a query
// cannot accept is skipped without changing the answer.
inline float Reach(const SceneObject& object, const Vector4& origin, const Vector4& direction) {
    if (object.m_type == kSphere) return static_cast<const Sphere&>(object).Distance(origin, direction);
    return static_cast<const Triangle&>(object).PlaneDistance(origin, direction);
}

// Intersect for an object whose reach is at least 0, given that reach.
inline float Finish(const SceneObject& object, float reach, Vector4& normal, Vector4& point,
                    const Vector4& origin, const Vector4& direction) {
    if (object.m_type == kSphere)
        return static_cast<const Sphere&>(object).Intersect(normal, point, origin, direction);
    return static_cast<const Triangle&>(object).HitAt(reach, normal, point, origin, direction);
}

}  // namespace

float Intersect(const SceneObject& object, Vector4& normal, Vector4& point, const Vector4& origin,
                const Vector4& direction) {
    if (object.m_type == kSphere)
        return static_cast<const Sphere&>(object).Intersect(normal, point, origin, direction);
    return static_cast<const Triangle&>(object).Intersect(normal, point, origin, direction);
}

void ObjectList::Build(const ObjectRecord* records, std::int32_t count) {
    // Check every record before allocating anything.
    for (std::int32_t i = 0; i < count; ++i) {
        if (records[i].type != kSphere && records[i].type != kTriangle)
            throw std::invalid_argument("object record " + std::to_string(i) + " has invalid type " +
                                        std::to_string(records[i].type));
    }

    // Built aside, so that a failure leaves this list as it was; the fresh
    // list's destructor frees whatever it holds when it is left.
    ObjectList fresh;
    if (count > 0) {
        fresh.m_objects = new SceneObject*[count]();
        fresh.m_count = count;
        for (std::int32_t i = 0; i < count; ++i) {
            fresh.m_objects[i] = records[i].type == kSphere ? MakeObject<Sphere>(records[i])
                                                            : MakeObject<Triangle>(records[i]);
        }
        fresh.m_packed.Pack(fresh.m_objects, fresh.m_count);
    }

    // Nothing below throws. The packed data names the array, which stays
    // where it is, so it moves along with it; the old objects go with fresh.
    std::swap(m_objects, fresh.m_objects);
    std::swap(m_count, fresh.m_count);
    std::swap(m_packed, fresh.m_packed);
}

void ObjectList::Destroy() {
    m_packed.Pack(nullptr, 0);
    if (m_objects) {
        for (std::int32_t i = 0; i < m_count; ++i) {
            if (m_objects[i]) {
                DeleteObject(m_objects[i]);
                m_objects[i] = nullptr;
            }
        }
        delete[] m_objects;
        m_objects = nullptr;
    }
    m_count = 0;
}

namespace {

// Every object in order, each skipped when its reach cannot be taken. Reads
// origin and direction afresh for each object, as Intersect would, so that
// outputs which alias them behave as they always did.
LUMBOX_HOT_CLONES float FindNearestInOrder(SceneObject* const* objects, std::int32_t count, float best,
                                           Vector4& normal, Vector4& point, const SceneObject*& object,
                                           const Vector4& origin, const Vector4& direction) {
    Vector4 ntmp, ptmp;
    for (std::int32_t i = 0; i < count; ++i) {
        const float reach = Reach(*objects[i], origin, direction);
        if (!(reach >= 0.0f && reach < best)) continue;
        const float ttmp = Finish(*objects[i], reach, ntmp, ptmp, origin, direction);
        // The miss value fails the first test; an equal distance fails the second.
        if (ttmp >= 0.0f && ttmp < best) {
            best = ttmp;
            normal = ntmp;
            point = ptmp;
            object = objects[i];
        }
    }
    return best;
}

LUMBOX_HOT_CLONES bool IsOccludedInOrder(SceneObject* const* objects, std::int32_t count, double lower,
                                         double upper, const Vector4& origin, const Vector4& direction) {
    Vector4 ntmp, ptmp;
    for (std::int32_t i = 0; i < count; ++i) {
        const float reach = Reach(*objects[i], origin, direction);
        if (!(reach >= lower && reach < upper)) continue;
        if (objects[i]->m_type == kSphere) return true;  // a sphere's reach is its whole answer
        const float d = Finish(*objects[i], reach, ntmp, ptmp, origin, direction);
        if (d >= lower && d < upper) return true;
    }
    return false;
}

bool Aliases(const Vector4& output, const Vector4& origin, const Vector4& direction) {
    return &output == &origin || &output == &direction;
}

}  // namespace

float ObjectList::FindNearest(float best, Vector4& normal, Vector4& point, const SceneObject*& object,
                              const Vector4& origin, const Vector4& direction) const {
    if (Aliases(normal, origin, direction) || Aliases(point, origin, direction))
        return FindNearestInOrder(m_objects, m_count, best, normal, point, object, origin, direction);
    return FindNearest(best, normal, point, object, PreparedRay(origin, direction));
}

float ObjectList::FindNearestUnpacked(float best, Vector4& normal, Vector4& point, const SceneObject*& object,
                                      const PreparedRay& ray) const {
    return FindNearestInOrder(m_objects, m_count, best, normal, point, object, ray.origin, ray.direction);
}

bool ObjectList::IsOccluded(float dist, const Vector4& origin, const Vector4& direction) const {
    return IsOccluded(dist, PreparedRay(origin, direction));
}

bool ObjectList::IsOccludedUnpacked(double lower, double upper, const PreparedRay& ray) const {
    return IsOccludedInOrder(m_objects, m_count, lower, upper, ray.origin, ray.direction);
}

}  // namespace lumbox
