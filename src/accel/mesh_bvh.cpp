#include "accel/mesh_bvh.h"

namespace lumbox {

LUMBOX_HOT_CLONES float MeshBvh::FindNearest(float best, MeshHit& hit, const Vector4& origin,
                                             const Vector4& direction) const {
    return Nearest(best, hit, origin, direction);
}

LUMBOX_HOT_CLONES bool MeshBvh::IsOccluded(double lower, double upper, const Vector4& origin,
                                           const Vector4& direction) const {
    return Occluded(lower, upper, origin, direction);
}

}  // namespace lumbox
