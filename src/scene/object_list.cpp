#include "scene/object_list.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace lumbox {
namespace {

// Lower and upper factor of the occlusion stretch. The upper one is the float
// nearest 0.99 (0.9900000095367432), widened exactly; both bounds stay in double.
constexpr double kOcclusionNear = 0.001;
constexpr double kOcclusionFar = double(0.99f);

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

}  // namespace

namespace {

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
    Destroy();  // a second Build replaces the objects instead of leaking them
    if (count <= 0) return;

    // Check every record before allocating anything.
    for (std::int32_t i = 0; i < count; ++i) {
        if (records[i].type != kSphere && records[i].type != kTriangle)
            throw std::invalid_argument("object record " + std::to_string(i) + " has invalid type " +
                                        std::to_string(records[i].type));
    }

    m_objects = new SceneObject*[count]();
    m_count = count;
    try {
        for (std::int32_t i = 0; i < count; ++i) {
            m_objects[i] = records[i].type == kSphere ? MakeObject<Sphere>(records[i])
                                                      : MakeObject<Triangle>(records[i]);
        }
        m_bounds = ListBounds::Make(m_objects, m_count);
    } catch (...) {
        Destroy();
        throw;
    }
}

void ObjectList::Destroy() {
    m_bounds = ListBounds();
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

float ObjectList::FindNearest(float best, Vector4& normal, Vector4& point, const SceneObject*& object,
                              const Vector4& origin, const Vector4& direction) const {
    if (m_bounds.Describe(m_objects, m_count) && m_bounds.Misses(origin, direction, 0.0, best)) return best;
    Vector4 ntmp, ptmp;
    for (std::int32_t i = 0; i < m_count; ++i) {
        const float reach = Reach(*m_objects[i], origin, direction);
        if (!(reach >= 0.0f && reach < best)) continue;
        const float ttmp = Finish(*m_objects[i], reach, ntmp, ptmp, origin, direction);
        // The miss value fails the first test; an equal distance fails the second.
        if (ttmp >= 0.0f && ttmp < best) {
            best = ttmp;
            normal = ntmp;
            point = ptmp;
            object = m_objects[i];
        }
    }
    return best;
}

bool ObjectList::IsOccluded(float dist, const Vector4& origin, const Vector4& direction) const {
    const double lower = dist * kOcclusionNear;
    const double upper = dist * kOcclusionFar;
    if (m_bounds.Describe(m_objects, m_count) && m_bounds.Misses(origin, direction, lower, upper)) return false;
    Vector4 ntmp, ptmp;
    for (std::int32_t i = 0; i < m_count; ++i) {
        const float reach = Reach(*m_objects[i], origin, direction);
        if (!(reach >= lower && reach < upper)) continue;
        if (m_objects[i]->m_type == kSphere) return true;  // a sphere's reach is its whole answer
        const float d = Finish(*m_objects[i], reach, ntmp, ptmp, origin, direction);
        if (d >= lower && d < upper) return true;
    }
    return false;
}

}  // namespace lumbox
