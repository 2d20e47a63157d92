#include "scene/scene.h"

#include <utility>

namespace lumbox {

SceneLists::SceneLists(std::vector<std::unique_ptr<ObjectList>> lists) : m_owned(std::move(lists)) {
    // Both arrays are sized before any slot is taken, so no slot moves later;
    // moving the vectors keeps their elements where they are.
    m_ownedPointers.reserve(m_owned.size());
    for (const std::unique_ptr<ObjectList>& list : m_owned) m_ownedPointers.push_back(list.get());
    m_ownedSlots.reserve(m_owned.size());
    for (const ObjectList*& pointer : m_ownedPointers) m_ownedSlots.push_back(&pointer);
    m_slots = m_ownedSlots.data();
    m_count = int(m_ownedSlots.size());
}

SceneLists::SceneLists(SceneLists&& other) noexcept
    : m_owned(std::move(other.m_owned)), m_ownedPointers(std::move(other.m_ownedPointers)),
      m_ownedSlots(std::move(other.m_ownedSlots)), m_slots(std::exchange(other.m_slots, nullptr)),
      m_count(std::exchange(other.m_count, 0)) {}

SceneLists& SceneLists::operator=(SceneLists&& other) noexcept {
    m_owned = std::move(other.m_owned);
    m_ownedPointers = std::move(other.m_ownedPointers);
    m_ownedSlots = std::move(other.m_ownedSlots);
    m_slots = std::exchange(other.m_slots, nullptr);
    m_count = std::exchange(other.m_count, 0);
    return *this;
}

CameraSettings WithScenePlanes(const CameraSettings& view, const Scene& scene) {
    CameraSettings framed = view;
    framed.zNear = scene.nearDistance;
    framed.zFar = float(double(scene.nearDistance) * kFarPlaneRatio);
    return framed;
}

}  // namespace lumbox
