#pragma once

#include <ostream>

#include "scene/object_list.h"

namespace lumbox::testing_lists {

// The two ways a list answers a query: as built, which for a small list of
// triangles is through its packed data, and object by object in list order,
// as the sphere lists and every list the packing does not take are answered.
enum class Path { kAsBuilt, kInOrder };

inline std::ostream& operator<<(std::ostream& os, Path p) {
    return os << (p == Path::kAsBuilt ? "as built" : "in order");
}

inline const char* PathName(Path p) { return p == Path::kAsBuilt ? "AsBuilt" : "InOrder"; }

// A built list queried along a path. In order, the queries go to a second
// list that borrows the objects: it was filled by hand, so no packed data
// describes it and it tests each object in turn. The objects are given back
// before the view goes.
class ListOnPath {
public:
    ListOnPath(const ObjectList& list, Path path) : m_use(&list) {
        if (path == Path::kInOrder) {
            m_view.m_objects = list.m_objects;
            m_view.m_count = list.m_count;
            m_use = &m_view;
        }
    }
    ~ListOnPath() {
        m_view.m_objects = nullptr;
        m_view.m_count = 0;
    }
    ListOnPath(const ListOnPath&) = delete;
    ListOnPath& operator=(const ListOnPath&) = delete;

    const ObjectList& operator*() const { return *m_use; }
    const ObjectList* operator->() const { return m_use; }

private:
    ObjectList m_view;
    const ObjectList* m_use;
};

// Whether the list's queries take its packed data.
inline bool TakesPackedPath(const ObjectList& list) {
    return list.m_count > 0 && list.m_packed.Describes(list.m_objects, list.m_count);
}

}  // namespace lumbox::testing_lists
