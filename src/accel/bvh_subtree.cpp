#include "accel/bvh_subtree.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace lumbox::bvh_build_detail {
namespace {

constexpr std::int32_t kPackGroup = 32;  // the leaves of a subtree this small share blocks

// Builds one subtree from the faces in prims[begin, end) on the calling thread.
class SubtreeBuilder {
public:
    // Built aside and moved into `out` at the end: the subtrees lie side by
    // side, and threads writing to neighbours would share cache lines.
    SubtreeBuilder(const Mesh& mesh, PrimRef* prims, Subtree& out) : m_mesh(mesh), m_prims(prims), m_target(out) {
        m_out.begin = out.begin, m_out.end = out.end, m_out.depth = out.depth, m_out.buffer = out.buffer;
    }

    void Build() {
        RangeStats stats;
        for (std::int32_t i = m_out.begin; i < m_out.end; ++i) stats.Add(m_prims[i]);
        const std::int32_t root = BuildRange(m_out.begin, m_out.end, m_out.depth, stats);
        m_laneOf.assign(m_nodes.size(), -1);
        PackGroups(root);
        FillBlocks();
        m_out.box = m_nodes[std::size_t(root)].box;
        if (IsLeaf(root)) {
            m_out.root = LeafRef(root);
            m_out.levels = 0;
        } else {
            ChooseCuts();
            m_out.root = Emit(root, m_out.levels);
            m_out.nodes.shrink_to_fit();
        }
        m_target = std::move(m_out);
    }

private:
    bool IsLeaf(std::int32_t i) const { return m_nodes[std::size_t(i)].child[0] < 0; }
    // A leaf in chunk 0: Assemble gives it the subtree's chunk.
    std::int32_t LeafRef(std::int32_t i) const {
        const std::int32_t lane = m_laneOf[std::size_t(i)];
        return bvh_ref::Leaf(0, lane / 4, lane % 4, m_nodes[std::size_t(i)].count);
    }

    std::int32_t BuildRange(std::int32_t begin, std::int32_t end, int depth, const RangeStats& stats) {
        const std::int32_t index = std::int32_t(m_nodes.size());
        m_nodes.push_back({stats.box.ToBox(), {-1, -1}, begin, end - begin});
        if (end - begin <= bvh_ref::kMaxLeaf) return index;
        RangeStats first, second;
        const std::int32_t middle = SplitRange(begin, end, depth, stats.centres, first, second);
        const std::int32_t left = BuildRange(begin, middle, depth + 1, first);
        const std::int32_t right = BuildRange(middle, end, depth + 1, second);
        m_nodes[std::size_t(index)].child[0] = left;
        m_nodes[std::size_t(index)].child[1] = right;
        return index;
    }

    // Splits the range in place, and gives each side's stats from the same pass.
    std::int32_t SplitRange(std::int32_t begin, std::int32_t end, int depth, const Box4& centres, RangeStats& first,
                            RangeStats& second) {
        const Binner binner(centres, end - begin);
        if (depth < kMedianDepth && binner.Splits()) {
            m_bins.Clear(binner.bins);
            for (std::int32_t i = begin; i < end; ++i) m_bins.Add(m_prims[i], binner);
            const Split split = BestSplit(m_bins, binner);
            if (split.axis >= 0) {
                // From both ends: the first that belongs second meets the
                // last that belongs first, and they trade places.
                PrimRef* low = m_prims + begin;
                PrimRef* high = m_prims + end;
                for (;;) {
                    while (low < high && GoesFirst(*low, split, binner)) first.Add(*low++);
                    while (low < high && !GoesFirst(high[-1], split, binner)) second.Add(*--high);
                    if (low == high) break;
                    std::swap(*low, high[-1]);
                    first.Add(*low++);
                    second.Add(*--high);
                }
                return std::int32_t(low - m_prims);
            }
        }
        const std::int32_t middle = begin + (end - begin) / 2;
        for (std::int32_t i = begin; i < middle; ++i) first.Add(m_prims[i]);
        for (std::int32_t i = middle; i < end; ++i) second.Add(m_prims[i]);
        return middle;
    }

    // The leaves of each group (the largest subtrees of at most kPackGroup
    // faces) share blocks: first fit, largest leaf first.
    void PackGroups(std::int32_t i) {
        const BuildNode& node = m_nodes[std::size_t(i)];
        if (node.child[0] >= 0 && node.count > kPackGroup) {
            PackGroups(node.child[0]);
            PackGroups(node.child[1]);
            return;
        }
        m_leaves.clear();
        CollectLeaves(i);
        std::stable_sort(m_leaves.begin(), m_leaves.end(), [&](std::int32_t a, std::int32_t b) {
            return m_nodes[std::size_t(a)].count > m_nodes[std::size_t(b)].count;
        });
        const std::int32_t firstBlock = m_blockCount;
        m_used.clear();
        for (std::int32_t leaf : m_leaves) {
            const BuildNode& l = m_nodes[std::size_t(leaf)];
            std::size_t b = 0;
            while (b < m_used.size() && m_used[b] + l.count > bvh_ref::kMaxLeaf) ++b;
            if (b == m_used.size()) m_used.push_back(0), ++m_blockCount;
            m_laneOf[std::size_t(leaf)] = 4 * (firstBlock + std::int32_t(b)) + m_used[b];
            m_used[b] += l.count;
        }
    }

    // The blocks, allocated once at their size, and every leaf's faces in
    // the lanes PackGroups gave them.
    void FillBlocks() {
        m_out.blocks.assign(std::size_t(m_blockCount), EmptyBlock());
        for (std::size_t i = 0; i < m_nodes.size(); ++i) {
            const BuildNode& l = m_nodes[i];
            if (l.child[0] >= 0) continue;
            for (std::int32_t j = 0; j < l.count; ++j) {
                const std::int32_t lane = m_laneOf[i] + j;
                FillLane(m_out.blocks[std::size_t(lane / 4)], lane % 4, m_mesh, m_prims[l.begin + j].Face());
            }
        }
    }

    void CollectLeaves(std::int32_t i) {
        const BuildNode& node = m_nodes[std::size_t(i)];
        if (node.child[0] < 0) {
            m_leaves.push_back(i);
            return;
        }
        CollectLeaves(node.child[0]);
        CollectLeaves(node.child[1]);
    }

    // Which binary nodes become wide nodes: the cut of least total
    // area, found for every subtree from its children's. cut[j - 1] is the
    // least cost of the subtree as j children of a node above; split[j - 1]
    // how many of them its left child gives; slots how many the node made
    // from it takes.
    struct Cut {
        double cut[kBvhWidth];
        int split[kBvhWidth];
        int slots;
    };

    void ChooseCuts() {
        constexpr double kInfinite = std::numeric_limits<double>::infinity();
        m_cuts.assign(m_nodes.size(), {});
        // Children come after their parent, so backwards visits them first.
        for (std::size_t i = m_nodes.size(); i-- > 0;) {
            const BuildNode& node = m_nodes[i];
            Cut& c = m_cuts[i];
            for (double& v : c.cut) v = kInfinite;
            if (node.child[0] < 0) {
                c.cut[0] = 0;  // a leaf costs the same wherever it hangs
                continue;
            }
            const Cut& left = m_cuts[std::size_t(node.child[0])];
            const Cut& right = m_cuts[std::size_t(node.child[1])];
            for (int j = 2; j <= kBvhWidth; ++j)
                for (int a = 1; a < j; ++a) {
                    const double cost = left.cut[a - 1] + right.cut[j - a - 1];
                    if (cost < c.cut[j - 1]) c.cut[j - 1] = cost, c.split[j - 1] = a;
                }
            // As a node of its own: its area, and the best of its cuts into
            // two to kBvhWidth children.
            double best = kInfinite;
            for (int j = 2; j <= kBvhWidth; ++j)
                if (c.cut[j - 1] < best) best = c.cut[j - 1], c.slots = j;
            c.cut[0] = HalfArea(node.box) + best;
        }
    }

    // The binary nodes that are the j children node i gives, in order.
    void Gather(std::int32_t i, int j, std::int32_t* out, int& count) const {
        if (j == 1) {
            out[count++] = i;
            return;
        }
        const int a = m_cuts[std::size_t(i)].split[j - 1];
        Gather(m_nodes[std::size_t(i)].child[0], a, out, count);
        Gather(m_nodes[std::size_t(i)].child[1], j - a, out, count);
    }

    // Lays out the wide node made from binary node i and, before its
    // later siblings, everything below it; returns its index.
    std::int32_t Emit(std::int32_t i, int& levels) {
        std::int32_t children[kBvhWidth];
        int count = 0;
        Gather(i, m_cuts[std::size_t(i)].slots, children, count);
        const std::int32_t index = std::int32_t(m_out.nodes.size());
        m_out.nodes.push_back(EmptyNode());
        int deepest = 0;
        for (int slot = 0; slot < count; ++slot) {
            const std::int32_t c = children[slot];
            int below = 0;
            const std::int32_t ref = IsLeaf(c) ? LeafRef(c) : Emit(c, below);
            deepest = std::max(deepest, below);
            SetChild(m_out.nodes[std::size_t(index)], slot, m_nodes[std::size_t(c)].box, ref);
        }
        levels = deepest + 1;
        return index;
    }

    const Mesh& m_mesh;
    PrimRef* m_prims;
    Subtree& m_target;
    Subtree m_out;
    std::vector<BuildNode> m_nodes;
    std::vector<Cut> m_cuts;
    std::vector<std::int32_t> m_laneOf;  // per binary leaf, its first lane
    std::vector<std::int32_t> m_leaves;
    std::vector<std::int32_t> m_used;  // lanes taken in each block of the group
    std::int32_t m_blockCount = 0;
    Bins m_bins;
};

}  // namespace

void BuildSubtree(const Mesh& mesh, PrimRef* prims, Subtree& out) { SubtreeBuilder(mesh, prims, out).Build(); }

}  // namespace lumbox::bvh_build_detail
