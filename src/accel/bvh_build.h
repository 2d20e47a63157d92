#pragma once

#include <cstdint>
#include <vector>

#include "accel/bvh_layout.h"
#include "scene/mesh.h"

namespace lumbox {

// A mesh's hierarchy as BuildBvh lays it out.
struct BvhParts {
    std::vector<BvhNode> nodes;                       // the root first; empty when no face has a box
    std::vector<std::vector<TriangleBlock>> chunks;   // the leaves' blocks, a chunk for each subtree
    std::vector<TriangleBlock> loose;                 // the faces without a box, in face order
    double rayFactor = 1;                             // the largest FaceBounds::rayFactor of a boxed face
    int depth = 0;                                    // nodes on the longest path from the root
};

// Most levels of nodes below the root: a traversal stack of kBvhWidth - 1
// entries a level holds every pending child.
constexpr int kMaxBvhDepth = 80;

// Builds the hierarchy of the mesh's faces on up to `threads` threads.
// Binned surface-area splits in a fixed order, parallel only over
// independent work, so the same mesh gives the same nodes and blocks, byte
// for byte, on any number of threads. Faces no ray can hit are left out;
// faces without a proven box become loose blocks. Throws
// std::invalid_argument for a face whose position index lies outside the
// positions, and std::length_error for more faces than the leaves can name.
BvhParts BuildBvh(const Mesh& mesh, int threads);

}  // namespace lumbox
