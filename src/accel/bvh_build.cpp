#include "accel/bvh_build.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "accel/build_pool.h"
#include "accel/bvh_binning.h"
#include "accel/bvh_subtree.h"
#include "accel/face_bounds.h"
#include "accel/face_by_face.h"

namespace lumbox {
namespace {

using namespace bvh_build_detail;

constexpr std::size_t kChunk = 4096;  // faces per parallel job

// The top of the tree, above the subtrees: a binary node whose children are
// top nodes (>= 0) or subtrees (~index).
struct TopNode {
    Box box;
    std::int32_t child[2];
};

// A range the top still has to split.
struct Pending {
    std::int32_t begin, end;
    int depth;
    std::int32_t node;  // its TopNode
    RangeStats stats;
};

// Everything BuildBvh keeps between its steps.
class Builder {
public:
    Builder(const Mesh& mesh, int threads) : m_mesh(mesh), m_pool(std::max(threads, 1)) {}

    BvhParts Run() {
        BvhParts parts;
        RangeStats all;
        ClassifyFaces(parts, all);
        const std::int32_t n = std::int32_t(m_prims[0].size);
        if (n > 0) {
            if (n > kSubtreeLimit) {
                m_top.push_back({all.box.ToBox(), {0, 0}});
                SplitTop({0, n, 0, 0, all});
            } else {
                AddSubtree(0, n, 0, 0);
            }
            BuildSubtrees();
            Assemble(parts);
        }
        AddLooseBlocks(parts);
        return parts;
    }

private:
    // Every face's kind and box, in parallel; the boxed ones, in face order,
    // become the faces to split, the loose ones are kept aside.
    void ClassifyFaces(BvhParts& parts, RangeStats& all) {
        const std::size_t faces = m_mesh.faces.size();
        if (faces > kMaxFaces)
            throw std::length_error("a mesh of " + std::to_string(faces) + " faces is too large for the hierarchy");
        const std::size_t positions = m_mesh.positions.size();
        const auto valid = [&](std::size_t i) {
            for (std::int32_t p : m_mesh.faces[i].position)
                if (p < 0 || std::size_t(p) >= positions) return false;
            return true;
        };

        PrimArray& scratch = m_prims[1];
        scratch.Allocate(faces, m_pool);
        m_kind.resize(faces);
        const std::size_t chunks = (faces + kChunk - 1) / kChunk;
        std::vector<std::int32_t> boxed(chunks);
        std::vector<double> factor(chunks, 1.0);
        std::vector<std::size_t> invalid(chunks, faces);  // the first face with an index out of range
        m_pool.For(chunks, [&](std::size_t c) {
            // Kept here and stored once: neighbouring chunks' entries share
            // cache lines.
            std::int32_t count = 0;
            double largest = 1.0;
            std::size_t firstInvalid = faces;
            for (std::size_t i = c * kChunk; i < std::min(faces, (c + 1) * kChunk); ++i) {
                if (!valid(i)) {
                    firstInvalid = std::min(firstInvalid, i);
                    continue;
                }
                Vector4 v[3], normal;
                MeshFaceTriangle(m_mesh, i, v, normal);
                const FaceBounds bounds = BoundFace(v, normal);
                m_kind[i] = bounds.kind;
                if (bounds.kind != FaceKind::kBoxed) continue;
                scratch[i] = PrimRef::Of(bounds.box, std::int32_t(i));
                largest = std::max(largest, bounds.rayFactor);
                ++count;
            }
            boxed[c] = count, factor[c] = largest, invalid[c] = firstInvalid;
        });
        // The first invalid face is reported, whichever thread met it.
        for (std::size_t first : invalid) {
            if (first == faces) continue;
            for (std::int32_t p : m_mesh.faces[first].position)
                if (p < 0 || std::size_t(p) >= positions)
                    throw std::invalid_argument("face " + std::to_string(first) + " names position " +
                                                std::to_string(p) + " of " + std::to_string(positions));
        }
        std::vector<std::size_t> offset(chunks + 1, 0);
        for (std::size_t c = 0; c < chunks; ++c) {
            offset[c + 1] = offset[c] + std::size_t(boxed[c]);
            parts.rayFactor = std::max(parts.rayFactor, factor[c]);
        }
        m_prims[0].Allocate(offset[chunks], m_pool);
        std::vector<RangeStats> stats(chunks);
        m_pool.For(chunks, [&](std::size_t c) {
            std::size_t to = offset[c];
            RangeStats chunk;
            for (std::size_t i = c * kChunk; i < std::min(faces, (c + 1) * kChunk); ++i) {
                if (m_kind[i] != FaceKind::kBoxed) continue;
                m_prims[0][to++] = scratch[i];
                chunk.Add(scratch[i]);
            }
            stats[c] = chunk;
        });
        for (const RangeStats& s : stats) all.Merge(s);
        // The scratch array, no smaller, becomes the second array of faces.
        scratch.size = m_prims[0].size;
    }

    // Splits the top ranges level by level, each level's binning and
    // partition in parallel over chunks of all its ranges. The halves of a
    // range go, in order, to the other array of faces.
    void SplitTop(const Pending& root) {
        std::vector<Pending> level{root};
        int buffer = 0;
        while (!level.empty()) {
            struct Job {
                std::size_t pending;
                std::int32_t begin, end;
            };
            std::vector<Job> jobs;
            for (std::size_t p = 0; p < level.size(); ++p)
                for (std::int32_t b = level[p].begin; b < level[p].end; b += std::int32_t(kChunk))
                    jobs.push_back({p, b, std::min(level[p].end, b + std::int32_t(kChunk))});

            // Bins of every chunk, then each range's split.
            std::vector<Binner> binners;
            for (const Pending& p : level) binners.emplace_back(p.stats.centres, p.end - p.begin);
            std::vector<Bins> bins(jobs.size());
            const PrimRef* from = m_prims[buffer].data.get();
            m_pool.For(jobs.size(), [&](std::size_t j) {
                const Job& job = jobs[j];
                const Binner& binner = binners[job.pending];
                bins[j].Clear(binner.bins);
                if (level[job.pending].depth >= kMedianDepth || !binner.Splits()) return;
                for (std::int32_t i = job.begin; i < job.end; ++i) bins[j].Add(from[i], binner);
            });
            std::vector<Split> splits(level.size());
            {
                std::vector<Bins> merged(level.size());
                for (std::size_t p = 0; p < level.size(); ++p) merged[p].Clear(binners[p].bins);
                for (std::size_t j = 0; j < jobs.size(); ++j)
                    merged[jobs[j].pending].Merge(bins[j], binners[jobs[j].pending].bins);
                for (std::size_t p = 0; p < level.size(); ++p)
                    if (level[p].depth < kMedianDepth && binners[p].Splits())
                        splits[p] = BestSplit(merged[p], binners[p]);
            }

            // How many of each chunk go first, from its bins; then each face's place.
            std::vector<std::int32_t> first(jobs.size());
            for (std::size_t j = 0; j < jobs.size(); ++j) {
                const Job& job = jobs[j];
                const Split& split = splits[job.pending];
                std::int32_t count = 0;
                if (split.axis < 0) {
                    const Pending& p = level[job.pending];
                    const std::int32_t middle = p.begin + (p.end - p.begin) / 2;
                    count = std::max(0, std::min(job.end, middle) - job.begin);
                } else {
                    for (int b = 0; b < split.bin; ++b) count += bins[j].count[split.axis][b];
                }
                first[j] = count;
            }
            std::vector<std::int32_t> firstAt(jobs.size()), secondAt(jobs.size()), middle(level.size());
            {
                std::vector<std::int32_t> firstTotal(level.size(), 0);
                for (std::size_t j = 0; j < jobs.size(); ++j) firstTotal[jobs[j].pending] += first[j];
                std::vector<std::int32_t> nextFirst(level.size()), nextSecond(level.size());
                for (std::size_t p = 0; p < level.size(); ++p) {
                    middle[p] = level[p].begin + firstTotal[p];
                    nextFirst[p] = level[p].begin, nextSecond[p] = middle[p];
                }
                for (std::size_t j = 0; j < jobs.size(); ++j) {
                    const std::size_t p = jobs[j].pending;
                    firstAt[j] = nextFirst[p], secondAt[j] = nextSecond[p];
                    nextFirst[p] += first[j];
                    nextSecond[p] += (jobs[j].end - jobs[j].begin) - first[j];
                }
            }
            std::vector<RangeStats> firstStats(jobs.size()), secondStats(jobs.size());
            PrimRef* to = m_prims[1 - buffer].data.get();
            m_pool.For(jobs.size(), [&](std::size_t j) {
                const Job& job = jobs[j];
                const Split& split = splits[job.pending];
                std::int32_t a = firstAt[j], b = secondAt[j];
                const std::int32_t mid = middle[job.pending];
                RangeStats firstHalf, secondHalf;  // kept apart from the arrays, which may alias them
                for (std::int32_t i = job.begin; i < job.end; ++i) {
                    const PrimRef p = from[i];
                    const bool goesFirst = split.axis < 0 ? i < mid : GoesFirst(p, split, binners[job.pending]);
                    if (goesFirst) {
                        to[a++] = p;
                        firstHalf.Add(p);
                    } else {
                        to[b++] = p;
                        secondHalf.Add(p);
                    }
                }
                firstStats[j] = firstHalf, secondStats[j] = secondHalf;
            });

            // The halves: split further at the top, or built as subtrees.
            std::vector<RangeStats> halves(2 * level.size());
            for (std::size_t j = 0; j < jobs.size(); ++j) {
                halves[2 * jobs[j].pending].Merge(firstStats[j]);
                halves[2 * jobs[j].pending + 1].Merge(secondStats[j]);
            }
            std::vector<Pending> next;
            for (std::size_t p = 0; p < level.size(); ++p) {
                const Pending& range = level[p];
                const std::int32_t bounds[3] = {range.begin, middle[p], range.end};
                for (int side = 0; side < 2; ++side) {
                    const std::int32_t begin = bounds[side], end = bounds[side + 1];
                    std::int32_t ref;
                    if (end - begin > kSubtreeLimit) {
                        ref = std::int32_t(m_top.size());
                        m_top.push_back({halves[2 * p + side].box.ToBox(), {0, 0}});
                        next.push_back({begin, end, range.depth + 1, ref, halves[2 * p + side]});
                    } else {
                        ref = ~AddSubtree(begin, end, range.depth + 1, 1 - buffer);
                    }
                    m_top[std::size_t(range.node)].child[side] = ref;
                }
            }
            level.swap(next);
            buffer = 1 - buffer;
        }
    }

    std::int32_t AddSubtree(std::int32_t begin, std::int32_t end, int depth, int buffer) {
        m_subtrees.emplace_back();
        Subtree& s = m_subtrees.back();
        s.begin = begin, s.end = end, s.depth = depth, s.buffer = buffer;
        return std::int32_t(m_subtrees.size() - 1);
    }

    // Each subtree on one thread, the largest first. The ranges the top
    // left in the second array of faces move to the first, which frees the
    // second before the subtrees' own memory grows.
    void BuildSubtrees() {
        m_pool.For(m_subtrees.size(), [&](std::size_t i) {
            Subtree& s = m_subtrees[i];
            if (s.buffer == 0) return;
            const PrimRef* from = m_prims[1].data.get();
            std::copy(from + s.begin, from + s.end, m_prims[0].data.get() + s.begin);
            s.buffer = 0;
        });
        m_prims[1].Free();
        std::vector<std::size_t> order(m_subtrees.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return m_subtrees[a].end - m_subtrees[a].begin > m_subtrees[b].end - m_subtrees[b].begin;
        });
        m_pool.For(order.size(), [&](std::size_t i) {
            Subtree& s = m_subtrees[order[i]];
            BuildSubtree(m_mesh, m_prims[s.buffer].data.get(), s);
        });
        m_prims[0].Free();
    }

    // The top's wide nodes first, then each subtree's in the order of
    // their faces, renumbered; each subtree's blocks become a chunk, in the
    // same order, moved rather than copied.
    void Assemble(BvhParts& parts) {
        std::vector<std::size_t> order(m_subtrees.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return m_subtrees[a].begin < m_subtrees[b].begin; });
        if (order.size() > std::size_t(bvh_ref::kMaxChunks))
            throw std::length_error("a mesh of " + std::to_string(m_mesh.faces.size()) +
                                    " faces is too large for the hierarchy");
        std::vector<std::int32_t> nodeOffset(m_subtrees.size()), chunkOf(m_subtrees.size());

        int topLevels = 0;
        if (!m_top.empty()) EmitTop(0, parts.nodes, topLevels);
        std::size_t nodes = parts.nodes.size();
        int deepest = 0;
        for (std::size_t c = 0; c < order.size(); ++c) {
            const std::size_t s = order[c];
            nodeOffset[s] = std::int32_t(nodes);
            chunkOf[s] = std::int32_t(c);
            nodes += m_subtrees[s].nodes.size();
            deepest = std::max(deepest, m_subtrees[s].levels);
        }
        parts.nodes.resize(nodes);
        parts.depth = topLevels + deepest;

        const auto relocate = [&](std::size_t s, std::int32_t ref) {
            return bvh_ref::IsLeaf(ref) ? bvh_ref::InChunk(ref, chunkOf[s]) : ref + nodeOffset[s];
        };
        m_pool.For(m_subtrees.size(), [&](std::size_t s) {
            Subtree& sub = m_subtrees[s];
            for (std::size_t i = 0; i < sub.nodes.size(); ++i) {
                BvhNode node = sub.nodes[i];
                for (std::int32_t& c : node.child) c = relocate(s, c);
                parts.nodes[std::size_t(nodeOffset[s]) + i] = node;
            }
            sub.nodes = {};
        });
        parts.chunks.resize(order.size());
        for (std::size_t c = 0; c < order.size(); ++c) parts.chunks[c] = std::move(m_subtrees[order[c]].blocks);
        // The top's references to subtrees, and a root node above a single
        // subtree's leaf.
        for (std::size_t i = 0; i < m_subtreeSlot.size(); ++i)
            for (int slot = 0; slot < kBvhWidth; ++slot) {
                const std::int32_t s = m_subtreeSlot[i][slot];
                if (s >= 0) parts.nodes[i].child[slot] = relocate(std::size_t(s), m_subtrees[std::size_t(s)].root);
            }
        // The splits' depth limit keeps every path within the traversal's stack.
        if (parts.depth > kMaxBvhDepth) throw std::logic_error("the hierarchy grew deeper than its traversal allows");
        if (m_top.empty() && bvh_ref::IsLeaf(m_subtrees[0].root)) {
            BvhNode root = EmptyNode();
            SetChild(root, 0, m_subtrees[0].box, relocate(0, m_subtrees[0].root));
            parts.nodes.insert(parts.nodes.begin(), root);
            parts.depth = 1;
        }
        m_subtrees.clear();
    }

    // The top's wide nodes, in the same way as a subtree's; subtrees
    // are never opened, so where they begin does not depend on the threads.
    std::int32_t EmitTop(std::int32_t i, std::vector<BvhNode>& out, int& levels) {
        const auto isTop = [](std::int32_t c) { return c >= 0; };
        const auto areaOf = [&](std::int32_t c) {
            return HalfArea(isTop(c) ? m_top[std::size_t(c)].box : m_subtrees[std::size_t(~c)].box);
        };
        std::int32_t children[kBvhWidth];
        const int count = CollapsedChildren(
            m_top[std::size_t(i)].child[0], m_top[std::size_t(i)].child[1], isTop,
            [&](std::int32_t c, int side) { return m_top[std::size_t(c)].child[side]; }, areaOf, children);
        const std::int32_t index = std::int32_t(out.size());
        out.push_back(EmptyNode());
        m_subtreeSlot.emplace_back();
        m_subtreeSlot.back().fill(-1);
        int deepest = 0;
        for (int slot = 0; slot < count; ++slot) {
            const std::int32_t c = children[slot];
            if (isTop(c)) {
                int below = 0;
                const std::int32_t ref = EmitTop(c, out, below);
                deepest = std::max(deepest, below);
                SetChild(out[std::size_t(index)], slot, m_top[std::size_t(c)].box, ref);
            } else {
                SetChild(out[std::size_t(index)], slot, m_subtrees[std::size_t(~c)].box, 0);
                m_subtreeSlot[std::size_t(index)][slot] = ~c;
            }
        }
        levels = deepest + 1;
        return index;
    }

    // The faces without a box, in face order, four to a block after the tree's.
    void AddLooseBlocks(BvhParts& parts) {
        std::size_t loose = 0;
        for (FaceKind k : m_kind) loose += k == FaceKind::kLoose;
        parts.loose.assign((loose + 3) / 4, EmptyBlock());
        std::size_t lane = 0;
        for (std::size_t i = 0; i < m_kind.size(); ++i) {
            if (m_kind[i] != FaceKind::kLoose) continue;
            FillLane(parts.loose[lane / 4], int(lane % 4), m_mesh, std::int32_t(i));
            ++lane;
        }
        m_kind = {};
    }

    const Mesh& m_mesh;
    BuildPool m_pool;
    std::vector<FaceKind> m_kind;
    PrimArray m_prims[2];
    std::vector<TopNode> m_top;
    std::vector<Subtree> m_subtrees;
    std::vector<std::array<std::int32_t, kBvhWidth>> m_subtreeSlot;  // per top node, the subtree in each slot or -1
};

}  // namespace

BvhParts BuildBvh(const Mesh& mesh, int threads) { return Builder(mesh, threads).Run(); }

}  // namespace lumbox
