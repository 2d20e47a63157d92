#pragma once

// One subtree of the hierarchy, built on one thread: binned splits down to
// leaves of at most four faces, the leaves packed into blocks, the cut of
// least area into wide nodes; with the layout helpers the top shares.

#include <cstdint>
#include <vector>

#include "accel/bvh_binning.h"
#include "accel/bvh_layout.h"
#include "accel/face_bounds.h"
#include "scene/mesh.h"

namespace lumbox::bvh_build_detail {

// Ranges no larger are built by one thread each.
constexpr std::int32_t kSubtreeLimit = 4096;
static_assert(kSubtreeLimit <= bvh_ref::kMaxChunkBlocks, "a subtree's blocks must fit a chunk");

// A node of the binary tree a subtree is first built as.
struct BuildNode {
    Box box;
    std::int32_t child[2];  // -1 for a leaf
    std::int32_t begin, count;
};

// One thread's subtree, laid out as the final hierarchy is, with node and
// lane numbers of its own.
struct Subtree {
    std::int32_t begin = 0, end = 0;
    int depth = 0;   // of the range in the whole tree
    int buffer = 0;  // which of the two arrays of faces holds the range
    std::vector<BvhNode> nodes;
    std::vector<TriangleBlock> blocks;
    std::int32_t root = 0;  // a node of its own, or a leaf in its own lanes
    Box box = EmptyBox();
    int levels = 0;  // nodes on its longest path
};

inline TriangleBlock EmptyBlock() {
    TriangleBlock b{};
    b.face = Ints4{-1, -1, -1, -1};
    return b;
}

inline void FillLane(TriangleBlock& b, int lane, const Mesh& mesh, std::int32_t face) {
    for (int c = 0; c < 3; ++c) {
        const Vector3& p = mesh.positions[std::size_t(mesh.faces[std::size_t(face)].position[c])];
        b.v[c][0][lane] = p.x, b.v[c][1][lane] = p.y, b.v[c][2][lane] = p.z;
    }
    b.face[lane] = face;
}
inline BvhNode EmptyNode() {
    BvhNode node;
    for (int k = 0; k < 3; ++k) node.bounds[k][0] = Splat8(kInf), node.bounds[k][1] = Splat8(-kInf);
    for (std::int32_t& c : node.child) c = bvh_ref::Leaf(0, 0, 0, 1);
    return node;
}

inline void SetChild(BvhNode& node, int slot, const Box& box, std::int32_t ref) {
    for (int k = 0; k < 3; ++k) node.bounds[k][0][slot] = box.lo[k], node.bounds[k][1][slot] = box.hi[k];
    node.child[slot] = ref;
}

// The up to kBvhWidth children a node of the wide tree gets from a binary
// node: its two, then repeatedly the two of the openable child with the
// largest area in that child's place, the first of equal areas.
template <class Openable, class ChildOf, class AreaOf>
int CollapsedChildren(std::int32_t first, std::int32_t second, Openable openable, ChildOf childOf, AreaOf areaOf,
                      std::int32_t (&out)[kBvhWidth]) {
    out[0] = first, out[1] = second;
    int count = 2;
    while (count < kBvhWidth) {
        int widest = -1;
        double widestArea = -1;
        for (int i = 0; i < count; ++i) {
            if (!openable(out[i])) continue;
            const double a = areaOf(out[i]);
            if (a > widestArea) widest = i, widestArea = a;
        }
        if (widest < 0) break;
        const std::int32_t opened = out[widest];
        for (int i = count; i > widest + 1; --i) out[i] = out[i - 1];
        out[widest] = childOf(opened, 0);
        out[widest + 1] = childOf(opened, 1);
        ++count;
    }
    return count;
}

// Builds the subtree of out.begin .. out.end from prims (which it sorts)
// on the calling thread, into out's nodes and blocks, numbered from 0 and in
// chunk 0.
void BuildSubtree(const Mesh& mesh, PrimRef* prims, Subtree& out);

}  // namespace lumbox::bvh_build_detail
