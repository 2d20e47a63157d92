#include "scene/object_list.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "math/hot_clones.h"

namespace lumbox {
namespace {

bool Aliases(const Vector4& output, const Vector4& origin, const Vector4& direction) {
    return &output == &origin || &output == &direction;
}

}  // namespace

float Intersect(const SceneObject& object, Vector4& normal, Vector4& point, const Vector4& origin,
                const Vector4& direction) {
    return VisitKind(object, [&](const auto& o) { return o.Intersect(normal, point, origin, direction); });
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
            fresh.m_objects[i] = DispatchKind(records[i].type, [&](auto tag) -> SceneObject* {
                auto* object = new typename decltype(tag)::type;
                object->InitFromRecord(records[i]);
                return object;
            });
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
                // Objects are deleted as the kind they were made as.
                VisitKind(*m_objects[i], [](auto& o) { delete &o; });
                m_objects[i] = nullptr;
            }
        }
        delete[] m_objects;
        m_objects = nullptr;
    }
    m_count = 0;
}

LUMBOX_HOT_CLONES float ObjectList::FindNearest(float best, Vector4& normal, Vector4& point,
                                                const SceneObject*& object, const Vector4& origin,
                                                const Vector4& direction) const {
    if (Aliases(normal, origin, direction) || Aliases(point, origin, direction))
        return list_detail::FindNearestInOrder(m_objects, m_count, best, normal, point, object, origin, direction);
    return FindNearest(best, normal, point, object, PreparedRay(origin, direction));
}

LUMBOX_HOT_CLONES bool ObjectList::IsOccluded(float dist, const Vector4& origin, const Vector4& direction) const {
    return IsOccluded(dist, PreparedRay(origin, direction));
}

}  // namespace lumbox
