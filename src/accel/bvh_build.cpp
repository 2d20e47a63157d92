#include "accel/bvh_build.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "accel/build_pool.h"
#include "accel/face_bounds.h"
#include "accel/face_by_face.h"

namespace lumbox {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kBins = 32;
constexpr std::size_t kChunk = 4096;          // faces per parallel job
constexpr std::int32_t kSubtreeLimit = 4096;  // ranges no larger are built by one thread each
static_assert(kSubtreeLimit <= bvh_ref::kMaxChunkBlocks, "a subtree's blocks must fit a chunk");
constexpr int kMedianDepth = 48;              // from this many levels on every split halves its range
constexpr std::int32_t kPackGroup = 32;       // the leaves of a subtree this small share blocks
// As many faces as a float's bits can carry as a finite number beside a
// face's box (PrimRef), and more than the chunks can hold.
constexpr std::size_t kMaxFaces = std::size_t(1) << 30;

LUMBOX_FORCE_INLINE Floats4 Min4(const Floats4& a, const Floats4& b) { return a < b ? a : b; }
LUMBOX_FORCE_INLINE Floats4 Max4(const Floats4& a, const Floats4& b) { return a > b ? a : b; }

Box EmptyBox() { return {{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}}; }

// A boxed face as the splits sort it: its grown box in lanes x, y, z; the
// lower corner's fourth lane holds the face's index, the upper's 0.
struct PrimRef {
    Floats4 lo, hi;

    static PrimRef Of(const Box& box, std::int32_t face) {
        float index;
        std::memcpy(&index, &face, sizeof index);
        return {Floats4{box.lo[0], box.lo[1], box.lo[2], index}, Floats4{box.hi[0], box.hi[1], box.hi[2], 0}};
    }
    std::int32_t Face() const { return __builtin_bit_cast(Ints4, lo)[3]; }
    // Twice the centre, in x, y, z: the splits compare nothing else.
    Floats4 Centre() const { return lo + hi; }
};

// A box in lanes x, y, z (the fourth unused): grown by min and max of all
// four lanes at once.
struct Box4 {
    Floats4 lo = Splat(kInf), hi = Splat(-kInf);

    void Grow(const Floats4& l, const Floats4& h) { lo = Min4(lo, l), hi = Max4(hi, h); }
    void Grow(const Box4& b) { Grow(b.lo, b.hi); }
    Box ToBox() const { return {{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}}; }
};

double HalfArea(const Box& b) {
    const double x = double(b.hi[0]) - b.lo[0], y = double(b.hi[1]) - b.lo[1], z = double(b.hi[2]) - b.lo[2];
    return x * y + y * z + z * x;
}

double HalfArea(const Box4& b) {
    const Floats4 d = b.hi - b.lo;
    const double x = d[0], y = d[1], z = d[2];
    return x * y + y * z + z * x;
}

// Faces to sort. The array's pages are first touched in parallel, a span of
// 2 MiB per thread at a time: threads writing to neighbouring pages of one
// span would wait for each other on the span's page-table lock, and writing
// it from one thread would take as long as the work it is for.
struct PrimArray {
    std::unique_ptr<PrimRef[]> data;
    std::size_t size = 0;

    void Allocate(std::size_t n, BuildPool& pool) {
        data.reset(new PrimRef[n]), size = n;
        constexpr std::size_t kSpan = (std::size_t(2) << 20) / sizeof(PrimRef);
        pool.For((n + kSpan - 1) / kSpan, [&](std::size_t s) {
            std::fill(data.get() + s * kSpan, data.get() + std::min(n, (s + 1) * kSpan), PrimRef{});
        });
    }
    void Free() { data.reset(), size = 0; }
    PrimRef& operator[](std::size_t i) { return data[i]; }
};

// The union of some faces' boxes and the box of their centres.
struct RangeStats {
    Box4 box, centres;

    void Add(const PrimRef& p) {
        box.Grow(p.lo, p.hi);
        const Floats4 c = p.Centre();
        centres.Grow(c, c);
    }
    void Merge(const RangeStats& o) {
        box.Grow(o.box);
        centres.Grow(o.centres);
    }
};

// Which of `bins` equal slices of the centres' box a face's centre lies in,
// per axis; an axis without extent cannot split. A range of few faces gets
// as many bins as faces, at most kBins.
struct Binner {
    Floats4 base, scale;  // a scale of 0 marks an axis that cannot split
    int bins;

    Binner(const Box4& centres, std::int32_t faces) : bins(int(std::min<std::int32_t>(faces, kBins))) {
        base = centres.lo;
        scale = Floats4{};
        for (int k = 0; k < 3; ++k) {
            const float extent = centres.hi[k] - centres.lo[k];
            scale[k] = extent > 0 ? float(std::min(bins * 0.999 / extent, 0x1p100)) : 0.0f;
        }
    }
    bool Splits() const { return scale[0] > 0 || scale[1] > 0 || scale[2] > 0; }
    // The bin on each axis; a product too large for the bins is held to the
    // last, infinity included.
    Ints4 BinsOf(const PrimRef& p) const {
        const Floats4 at = Min4((p.Centre() - base) * scale, Splat(float(bins - 1)));
        return __builtin_convertvector(at, Ints4);
    }
};

struct Bins {
    Box4 box[3][kBins];
    std::int32_t count[3][kBins];

    void Clear(int bins) {
        for (int k = 0; k < 3; ++k)
            for (int b = 0; b < bins; ++b) box[k][b] = Box4{}, count[k][b] = 0;
    }
    void Add(const PrimRef& p, const Binner& binner) {
        const Ints4 at = binner.BinsOf(p);
        for (int k = 0; k < 3; ++k) {
            box[k][at[k]].Grow(p.lo, p.hi);
            ++count[k][at[k]];
        }
    }
    void Merge(const Bins& o, int bins) {
        for (int k = 0; k < 3; ++k)
            for (int b = 0; b < bins; ++b) box[k][b].Grow(o.box[k][b]), count[k][b] += o.count[k][b];
    }
};

// A split of a range: the faces whose centre lies in a bin below `bin` on
// `axis` go first; axis -1 halves the range as it stands.
struct Split {
    int axis = -1;
    int bin = 0;
};

double BlockCount(std::int32_t n) { return double((n + bvh_ref::kMaxLeaf - 1) / bvh_ref::kMaxLeaf); }

// The least surface-area cost over every bin boundary of every axis, each
// side's area weighted by the blocks its faces fill; the first of equal
// costs in axis and bin order.
Split BestSplit(const Bins& bins, const Binner& binner) {
    Split best;
    double bestCost = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k) {
        if (binner.scale[k] == 0) continue;
        double rightArea[kBins];
        std::int32_t rightCount[kBins];
        Box4 right;
        std::int32_t n = 0;
        for (int b = binner.bins - 1; b > 0; --b) {
            right.Grow(bins.box[k][b]);
            n += bins.count[k][b];
            rightArea[b] = HalfArea(right), rightCount[b] = n;
        }
        Box4 left;
        std::int32_t m = 0;
        for (int b = 1; b < binner.bins; ++b) {
            left.Grow(bins.box[k][b - 1]);
            m += bins.count[k][b - 1];
            if (m == 0 || rightCount[b] == 0) continue;
            const double cost = HalfArea(left) * BlockCount(m) + rightArea[b] * BlockCount(rightCount[b]);
            if (cost < bestCost) bestCost = cost, best = {k, b};
        }
    }
    return best;
}

bool GoesFirst(const PrimRef& p, const Split& s, const Binner& binner) { return binner.BinsOf(p)[s.axis] < s.bin; }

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

TriangleBlock EmptyBlock() {
    TriangleBlock b{};
    b.face = Ints4{-1, -1, -1, -1};
    return b;
}

void FillLane(TriangleBlock& b, int lane, const Mesh& mesh, std::int32_t face) {
    for (int c = 0; c < 3; ++c) {
        const Vector3& p = mesh.positions[std::size_t(mesh.faces[std::size_t(face)].position[c])];
        b.v[c][0][lane] = p.x, b.v[c][1][lane] = p.y, b.v[c][2][lane] = p.z;
    }
    b.face[lane] = face;
}
BvhNode EmptyNode() {
    BvhNode node;
    for (int k = 0; k < 3; ++k) node.bounds[k][0] = Splat8(kInf), node.bounds[k][1] = Splat8(-kInf);
    for (std::int32_t& c : node.child) c = bvh_ref::Leaf(0, 0, 0, 1);
    return node;
}

void SetChild(BvhNode& node, int slot, const Box& box, std::int32_t ref) {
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
            SubtreeBuilder(m_mesh, m_prims[s.buffer].data.get(), s).Build();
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
