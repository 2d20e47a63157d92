#pragma once

#include "scene/object_record.h"

namespace lumbox::testing_records {

constexpr Material kPlain{{0.01f, 0.05f, 0.02f, 0}, {0.01f, 0.05f, 0.02f, 0}, {0.1f, 0.1f, 0.1f, 0}, 16};

inline ObjectRecord TriangleRecord(Vector3 v0, Vector3 v1, Vector3 v2, const Material& m = kPlain) {
    return {kTriangle, m, {{v0.x, v0.y, v0.z}, {v1.x, v1.y, v1.z}, {v2.x, v2.y, v2.z}}, {0, 0, 0}, 0};
}

inline ObjectRecord SphereRecord(Vector3 centre, float radius, const Material& m = kPlain) {
    return {kSphere, m, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {centre.x, centre.y, centre.z}, radius};
}

// A large square at depth z facing -z, split in two triangles: a ray from the
// origin along +z meets it at exactly z.
inline void WallRecords(ObjectRecord out[2], float z, const Material& m = kPlain) {
    out[0] = TriangleRecord({-1000, -1000, z}, {1000, -1000, z}, {-1000, 1000, z}, m);
    out[1] = TriangleRecord({1000, -1000, z}, {1000, 1000, z}, {-1000, 1000, z}, m);
}

}  // namespace lumbox::testing_records
