#pragma once

#include <cstdint>

#include "math/hot_clones.h"
#include "math/vector.h"
#include "scene/object_record.h"
#include "scene/packed_list.h"
#include "scene/scene_object.h"

namespace lumbox {

// Owns the objects made from one table of records and answers the two ray
// queries by testing every object in table order; there is no spatial index.
// The objects are read-only once built (see PackedList::Describes).
class ObjectList {
public:
    SceneObject** m_objects = nullptr;  // m_count owned objects, null while empty
    std::int32_t m_count = 0;
    PackedList m_packed;  // made by Build, for the queries

    ObjectList() = default;
    ~ObjectList() { Destroy(); }
    ObjectList(const ObjectList&) = delete;
    ObjectList& operator=(const ObjectList&) = delete;

    // Builds one object per record, keeping the table's order, in place of
    // what the list held. Throws std::invalid_argument naming the index of a
    // record whose type is neither 0 nor 1; on that or any allocation failure
    // the list keeps what it held and nothing leaks.
    void Build(const ObjectRecord* records, std::int32_t count);

    // Deletes every object and the array; harmless on an empty list.
    void Destroy();

    // direction must be of unit length. Returns the distance of the nearest hit
    // with 0 <= d < best, writing normal, point and object only for a hit taken;
    // returns best unchanged when there is none. Ties keep the earlier object.
    float FindNearest(float best, Vector4& normal, Vector4& point, const SceneObject*& object,
                      const Vector4& origin, const Vector4& direction) const;

    // True when some object is hit at d with dist * 0.001 <= d < dist * 0.99.
    bool IsOccluded(float dist, const Vector4& origin, const Vector4& direction) const;

    // The same queries for a ray prepared once for several lists.
    float FindNearest(float best, Vector4& normal, Vector4& point, const SceneObject*& object,
                      const PreparedRay& ray) const;
    bool IsOccluded(float dist, const PreparedRay& ray) const;

    // Lower and upper factor of the occlusion stretch. The upper one is the
    // float nearest 0.99 (0.9900000095367432), widened exactly; both bounds
    // stay in double.
    static constexpr double kOcclusionNear = 0.001;
    static constexpr double kOcclusionFar = double(0.99f);

};

// Runs the Intersect of the object's kind.
float Intersect(const SceneObject& object, Vector4& normal, Vector4& point, const Vector4& origin,
                const Vector4& direction);

// The queries of every list are defined here, so that they are compiled into
// the shading that calls them.
namespace list_detail {

LUMBOX_FORCE_INLINE float ReachOf(const Sphere& s, const Vector4& origin, const Vector4& direction) {
    return s.Distance(origin, direction);
}
LUMBOX_FORCE_INLINE float ReachOf(const Triangle& t, const Vector4& origin, const Vector4& direction) {
    return t.PlaneDistance(origin, direction);
}
LUMBOX_FORCE_INLINE float FinishOf(const Sphere& s, float, Vector4& normal, Vector4& point, const Vector4& origin,
                                   const Vector4& direction) {
    return s.Intersect(normal, point, origin, direction);
}
LUMBOX_FORCE_INLINE float FinishOf(const Triangle& t, float reach, Vector4& normal, Vector4& point,
                                   const Vector4& origin, const Vector4& direction) {
    return t.HitAt(reach, normal, point, origin, direction);
}

// The distance the object's Intersect returns, or for a triangle the distance
// it returns if the hit point passes the inside test: either way Intersect
// returns this value or the miss value, so an object whose value a query
// cannot accept is skipped without changing the answer.
LUMBOX_FORCE_INLINE float Reach(const SceneObject& object, const Vector4& origin, const Vector4& direction) {
    return VisitKind(object, [&](const auto& o) { return ReachOf(o, origin, direction); });
}

// Intersect for an object whose reach is at least 0, given that reach.
LUMBOX_FORCE_INLINE float Finish(const SceneObject& object, float reach, Vector4& normal, Vector4& point,
                                 const Vector4& origin, const Vector4& direction) {
    return VisitKind(object, [&](const auto& o) { return FinishOf(o, reach, normal, point, origin, direction); });
}

// Every object in order, each skipped when its reach cannot be taken. Reads
// origin and direction afresh for each object, as Intersect would, so that
// outputs which alias them behave as they always did.
LUMBOX_FORCE_INLINE float FindNearestInOrder(SceneObject* const* objects, std::int32_t count, float best,
                                             Vector4& normal, Vector4& point, const SceneObject*& object,
                                             const Vector4& origin, const Vector4& direction) {
    Vector4 ntmp, ptmp;
    for (std::int32_t i = 0; i < count; ++i) {
        const float reach = Reach(*objects[i], origin, direction);
        if (!(reach >= 0.0f && reach < best)) continue;
        const float ttmp = Finish(*objects[i], reach, ntmp, ptmp, origin, direction);
        KeepIfNearer(ttmp, ntmp, ptmp, objects[i], best, normal, point, object);
    }
    return best;
}

LUMBOX_FORCE_INLINE bool IsOccludedInOrder(SceneObject* const* objects, std::int32_t count, double lower,
                                           double upper, const Vector4& origin, const Vector4& direction) {
    Vector4 ntmp, ptmp;
    for (std::int32_t i = 0; i < count; ++i) {
        const float reach = Reach(*objects[i], origin, direction);
        if (!(reach >= lower && reach < upper)) continue;
        const float d = Finish(*objects[i], reach, ntmp, ptmp, origin, direction);
        if (d >= lower && d < upper) return true;
    }
    return false;
}

}  // namespace list_detail

LUMBOX_FORCE_INLINE float ObjectList::FindNearest(float best, Vector4& normal, Vector4& point,
                                                  const SceneObject*& object, const PreparedRay& ray) const {
    if (m_packed.Describes(m_objects, m_count)) return m_packed.FindNearest(best, normal, point, object, ray);
    return list_detail::FindNearestInOrder(m_objects, m_count, best, normal, point, object, ray.origin,
                                           ray.direction);
}

LUMBOX_FORCE_INLINE bool ObjectList::IsOccluded(float dist, const PreparedRay& ray) const {
    const double lower = dist * kOcclusionNear;
    const double upper = dist * kOcclusionFar;
    if (m_packed.Describes(m_objects, m_count)) return m_packed.IsOccluded(lower, upper, ray);
    return list_detail::IsOccludedInOrder(m_objects, m_count, lower, upper, ray.origin, ray.direction);
}

}  // namespace lumbox
