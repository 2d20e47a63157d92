#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "accel/block_test.h"
#include "accel/bvh_build.h"
#include "accel/bvh_layout.h"
#include "accel/bvh_ray.h"
#include "accel/directed_rounding.h"
#include "accel/mesh_hit.h"
#include "math/hot_clones.h"
#include "math/vector.h"
#include "scene/mesh.h"
#include "scene/packed_list.h"

namespace lumbox {

// The exact hierarchy of a mesh's faces. Its queries answer what
// FindNearestFaceByFace and IsOccludedFaceByFace answer, bit for bit, ties
// included: boxes only skip faces that provably cannot give a hit the query
// takes (face_bounds.h), and hits are compared by (distance, face). It holds
// copies of the faces and no reference to the mesh.
class MeshBvh {
public:
    // Builds once, on up to `threads` threads, the same nodes and blocks from
    // the same mesh on any number of them. Throws as BuildBvh does.
    MeshBvh(const Mesh& mesh, int threads) : m_parts(BuildBvh(mesh, threads)) {}
    MeshBvh(const MeshBvh&) = delete;
    MeshBvh& operator=(const MeshBvh&) = delete;
    MeshBvh(MeshBvh&&) = default;
    MeshBvh& operator=(MeshBvh&&) = default;

    // direction should be of unit length: a direction far from it, or an
    // origin beyond 2^40, is answered face by face. Returns the distance of
    // the nearest hit with
    // 0 <= t < best, writing hit only for a hit taken; at equal distances the
    // earlier face keeps it. Returns best unchanged when there is none.
    // Allocates nothing.
    float FindNearest(float best, MeshHit& hit, const PreparedRay& ray) const;
    float FindNearest(float best, MeshHit& hit, const Vector4& origin, const Vector4& direction) const;

    // Whether some face is hit at t >= 0 with lower <= t < upper, the bounds
    // as ObjectList::IsOccluded forms them.
    bool IsOccluded(double lower, double upper, const PreparedRay& ray) const;
    bool IsOccluded(double lower, double upper, const Vector4& origin, const Vector4& direction) const;

    // The layout, for tests and measurements.
    const std::vector<BvhNode>& Nodes() const { return m_parts.nodes; }
    const std::vector<std::vector<TriangleBlock>>& Chunks() const { return m_parts.chunks; }
    const std::vector<TriangleBlock>& LooseBlocks() const { return m_parts.loose; }
    const TriangleBlock& LeafBlock(std::int32_t leaf) const {
        return m_parts.chunks[std::size_t(bvh_ref::LeafChunk(leaf))][std::size_t(bvh_ref::LeafBlock(leaf))];
    }
    double RayFactor() const { return m_parts.rayFactor; }
    int Depth() const { return m_parts.depth; }
    // Bytes of nodes and blocks with the tables that hold them: all the
    // hierarchy holds besides its size.
    std::size_t MemoryBytes() const {
        std::size_t bytes = m_parts.nodes.capacity() * sizeof(BvhNode) +
                            m_parts.loose.capacity() * sizeof(TriangleBlock) +
                            m_parts.chunks.capacity() * sizeof(m_parts.chunks[0]);
        for (const auto& chunk : m_parts.chunks) bytes += chunk.capacity() * sizeof(TriangleBlock);
        return bytes;
    }

private:
    static constexpr int kStackSize = (kBvhWidth - 1) * kMaxBvhDepth + kBvhWidth;
    struct Pending {
        std::int32_t ref;
        float enter;
    };

    template <bool kNearestFirst, int kOctant, class Limit, class Leaf>
    void Traverse(const BvhRay& r, float from, Limit&& limit, Leaf&& leaf) const;
    template <bool kNearestFirst, class Limit, class Leaf>
    void TraverseInOctant(const BvhRay& r, float from, Limit&& limit, Leaf&& leaf) const;
    float Nearest(float best, MeshHit& hit, const Vector4& origin, const Vector4& direction) const;
    bool Occluded(double lower, double upper, const Vector4& origin, const Vector4& direction) const;

    BvhParts m_parts;
};

// The hierarchy from the root, nearest child first or (for a query that
// takes any hit) in the order of the children: limit() is the far end of the
// stretch a hit can still be taken in (it only shrinks), leaf(ref) tests a
// leaf and returns true to end the walk. A child is skipped when the ray
// enters its box beyond the limit; one entered exactly at the limit is still
// visited, where an earlier face may take a tie.
template <bool kNearestFirst, int kOctant, class Limit, class Leaf>
LUMBOX_FORCE_INLINE void MeshBvh::Traverse(const BvhRay& r, float from, Limit&& limit, Leaf&& leaf) const {
    Pending stack[kStackSize];
    int top = 0;
    const BvhNode* nodes = m_parts.nodes.data();
    const Floats8 from8 = Splat8(from);
    std::int32_t ref = 0;
    for (;;) {
        if (!bvh_ref::IsLeaf(ref)) {
            const BvhNode& node = nodes[ref];
            Floats8 enter;
            unsigned entered = EnteredChildren<kOctant>(node, r, from8, Splat8(limit()), enter);
            if (entered) {
                int slot = __builtin_ctz(entered);
                entered &= entered - 1;
                if (!entered) {
                    ref = node.child[slot];
                    continue;
                }
                if constexpr (!kNearestFirst) {
                    // The first next, the others waiting.
                    do {
                        const int later = 31 - __builtin_clz(entered);
                        entered &= ~(1u << later);
                        stack[top++] = {node.child[later], 0.0f};
                    } while (entered);
                    ref = node.child[slot];
                    continue;
                }
                // Two or more: all go on the stack, the farthest lowest, and
                // the nearest comes off again at once.
                alignas(32) float distance[kBvhWidth];
                std::memcpy(distance, &enter, sizeof distance);
                Pending* pushed = stack + top;
                int count = 1;
                pushed[0] = {node.child[slot], distance[slot]};
                do {
                    slot = __builtin_ctz(entered);
                    entered &= entered - 1;
                    const Pending p{node.child[slot], distance[slot]};
                    int i = count++;
                    for (; i > 0 && pushed[i - 1].enter < p.enter; --i) pushed[i] = pushed[i - 1];
                    pushed[i] = p;
                } while (entered);
                top += count - 1;
                ref = pushed[count - 1].ref;
                continue;
            }
        } else if (leaf(ref)) {
            return;
        }
        for (;;) {
            if (top == 0) return;
            const Pending& p = stack[--top];
            if (!(p.enter > limit())) {
                ref = p.ref;
                break;
            }
        }
    }
}

// Traverse for the ray's octant, each a walk of its own: the places of the
// faces a box is entered and left by are then constants in it.
template <bool kNearestFirst, class Limit, class Leaf>
LUMBOX_FORCE_INLINE void MeshBvh::TraverseInOctant(const BvhRay& r, float from, Limit&& limit, Leaf&& leaf) const {
    switch (r.octant) {
        case 0: return Traverse<kNearestFirst, 0>(r, from, limit, leaf);
        case 1: return Traverse<kNearestFirst, 1>(r, from, limit, leaf);
        case 2: return Traverse<kNearestFirst, 2>(r, from, limit, leaf);
        case 3: return Traverse<kNearestFirst, 3>(r, from, limit, leaf);
        case 4: return Traverse<kNearestFirst, 4>(r, from, limit, leaf);
        case 5: return Traverse<kNearestFirst, 5>(r, from, limit, leaf);
        case 6: return Traverse<kNearestFirst, 6>(r, from, limit, leaf);
        default: return Traverse<kNearestFirst, 7>(r, from, limit, leaf);
    }
}

LUMBOX_FORCE_INLINE float MeshBvh::FindNearest(float best, MeshHit& hit, const PreparedRay& ray) const {
    return Nearest(best, hit, ray.origin, ray.direction);
}

LUMBOX_FORCE_INLINE bool MeshBvh::IsOccluded(double lower, double upper, const PreparedRay& ray) const {
    return Occluded(lower, upper, ray.origin, ray.direction);
}

LUMBOX_FORCE_INLINE float MeshBvh::Nearest(float best, MeshHit& hit, const Vector4& origin,
                                           const Vector4& direction) const {
    // Nothing lies in an empty stretch; this also turns NaN away.
    if (!(best > 0.0f)) return best;
    const BvhRay r(origin, direction, m_parts.rayFactor);
    NearestFace nearest{best, -1, {}};
    // The loose faces are tested by every ray; a ray the boxes are not proven
    // for tests every face.
    for (const TriangleBlock& b : m_parts.loose) NearestInBlock(b, 15u, r, nearest);
    if (!r.tame) {
        for (const auto& chunk : m_parts.chunks)
            for (const TriangleBlock& b : chunk) NearestInBlock(b, 15u, r, nearest);
    } else if (!m_parts.nodes.empty()) {
        const std::vector<TriangleBlock>* chunks = m_parts.chunks.data();
        TraverseInOctant<true>(
            r, 0.0f, [&]() LUMBOX_FORCE_INLINE_LAMBDA { return nearest.t; },
            [&](std::int32_t leaf) LUMBOX_FORCE_INLINE_LAMBDA {
                const TriangleBlock& b = chunks[bvh_ref::LeafChunk(leaf)].data()[bvh_ref::LeafBlock(leaf)];
                NearestInBlock(b, bvh_ref::LeafLanes(leaf), r, nearest);
                return false;
            });
    }
    if (nearest.face < 0) return best;
    // The outputs as the face's test forms them.
    hit.face = nearest.face;
    hit.point = origin + direction * nearest.t;
    hit.normal = {nearest.normal.x, nearest.normal.y, nearest.normal.z, 0.0f};
    return nearest.t;
}

LUMBOX_FORCE_INLINE bool MeshBvh::Occluded(double lower, double upper, const Vector4& origin,
                                            const Vector4& direction) const {
    if (!(lower < upper && upper > 0)) return false;
    // For a float t, t >= lower exactly when t >= from, and t < upper exactly
    // when t < below.
    const float from = UpToFloat(lower), below = UpToFloat(upper);
    const BvhRay r(origin, direction, m_parts.rayFactor);
    for (const TriangleBlock& b : m_parts.loose)
        if (AnyInBlock(b, 15u, r, from, below)) return true;
    if (!r.tame) {
        for (const auto& chunk : m_parts.chunks)
            for (const TriangleBlock& b : chunk)
                if (AnyInBlock(b, 15u, r, from, below)) return true;
        return false;
    }
    if (m_parts.nodes.empty()) return false;
    const std::vector<TriangleBlock>* chunks = m_parts.chunks.data();
    bool occluded = false;
    TraverseInOctant<false>(
        r, from > 0.0f ? from : 0.0f, [&]() LUMBOX_FORCE_INLINE_LAMBDA { return below; },
        [&](std::int32_t leaf) LUMBOX_FORCE_INLINE_LAMBDA {
            const TriangleBlock& b = chunks[bvh_ref::LeafChunk(leaf)].data()[bvh_ref::LeafBlock(leaf)];
            occluded = AnyInBlock(b, bvh_ref::LeafLanes(leaf), r, from, below);
            return occluded;
        });
    return occluded;
}

}  // namespace lumbox
