#pragma once

#include <cstdint>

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

private:
    // Lower and upper factor of the occlusion stretch. The upper one is the
    // float nearest 0.99 (0.9900000095367432), widened exactly; both bounds
    // stay in double.
    static constexpr double kOcclusionNear = 0.001;
    static constexpr double kOcclusionFar = double(0.99f);

    // The queries of a list that m_packed does not describe.
    float FindNearestUnpacked(float best, Vector4& normal, Vector4& point, const SceneObject*& object,
                              const PreparedRay& ray) const;
    bool IsOccludedUnpacked(double lower, double upper, const PreparedRay& ray) const;
};

// The prepared queries are defined here, so that the packed lists' box test
// is compiled into the caller.
inline float ObjectList::FindNearest(float best, Vector4& normal, Vector4& point, const SceneObject*& object,
                                     const PreparedRay& ray) const {
    if (m_packed.Describes(m_objects, m_count)) return m_packed.FindNearest(best, normal, point, object, ray);
    return FindNearestUnpacked(best, normal, point, object, ray);
}

inline bool ObjectList::IsOccluded(float dist, const PreparedRay& ray) const {
    const double lower = dist * kOcclusionNear;
    const double upper = dist * kOcclusionFar;
    if (m_packed.Describes(m_objects, m_count)) return m_packed.IsOccluded(lower, upper, ray);
    return IsOccludedUnpacked(lower, upper, ray);
}

// Runs the Intersect of the object's kind.
float Intersect(const SceneObject& object, Vector4& normal, Vector4& point, const Vector4& origin,
                const Vector4& direction);

}  // namespace lumbox
