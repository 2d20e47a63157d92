#pragma once

#include <cstdint>

#include "math/lanes.h"

namespace lumbox {

// Four faces side by side, for the lane test of one ray. The normals are
// formed from the corners when tested, which costs less than the memory
// they would take. A lane no face fills has every corner at the origin, so
// a zero normal, which no ray can hit, and face -1.
struct alignas(16) TriangleBlock {
    Floats4 v[3][3];  // corner, axis; one face per lane
    Ints4 face;       // the face's index in the mesh
};
static_assert(sizeof(TriangleBlock) == 160, "no padding: blocks are hashed byte by byte");

// Children a node holds: one ray's test of eight boxes takes as long as one
// of four, and halves the nodes on a ray's way down.
constexpr int kBvhWidth = 8;

// A node of the hierarchy: each child's box, grown as face_bounds.h proves,
// the children's lanes side by side; an unused child has an empty box (+inf
// below, -inf above), which no ray enters.
struct alignas(32) BvhNode {
    Floats8 bounds[3][2];  // axis, then lower and upper face
    std::int32_t child[kBvhWidth];
};
static_assert(sizeof(BvhNode) == 224, "no padding: nodes are hashed byte by byte");

// A child is a node's index, or a leaf: `count` faces in consecutive lanes
// of one block, from lane `lane` of block `block` of chunk `chunk` (each
// subtree one thread builds keeps its blocks in a chunk of its own, so they
// are never copied).
namespace bvh_ref {

constexpr int kMaxLeaf = 4;
constexpr int kChunkBits = 15;
constexpr int kBlockBits = 12;  // a subtree of at most 4096 faces fills at most 4096 blocks
constexpr std::int32_t kMaxChunks = std::int32_t(1) << kChunkBits;
constexpr std::int32_t kMaxChunkBlocks = std::int32_t(1) << kBlockBits;

inline bool IsLeaf(std::int32_t ref) { return ref < 0; }
inline std::int32_t Leaf(std::int32_t chunk, std::int32_t block, int lane, int count) {
    return ~((chunk << (kBlockBits + 4)) | (block << 4) | (lane << 2) | (count - 1));
}
inline std::int32_t LeafChunk(std::int32_t ref) { return ~ref >> (kBlockBits + 4); }
inline std::int32_t LeafBlock(std::int32_t ref) { return (~ref >> 4) & (kMaxChunkBlocks - 1); }
inline int LeafLane(std::int32_t ref) { return (~ref >> 2) & 3; }
inline int LeafCount(std::int32_t ref) { return (~ref & 3) + 1; }
// The lanes of its block a leaf covers, one bit each.
inline unsigned LeafLanes(std::int32_t ref) { return ((1u << LeafCount(ref)) - 1) << LeafLane(ref); }
// The same leaf in another chunk.
inline std::int32_t InChunk(std::int32_t ref, std::int32_t chunk) {
    return Leaf(chunk, LeafBlock(ref), LeafLane(ref), LeafCount(ref));
}

}  // namespace bvh_ref

}  // namespace lumbox
