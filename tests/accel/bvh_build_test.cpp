// The hierarchy's build: the same bytes on any number of threads, every face
// where it belongs, boxes that hold their faces, and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "accel/face_bounds.h"
#include "mesh_cases.h"

namespace lumbox {
namespace {

using namespace testing_mesh;

std::uint64_t Hash(const void* data, std::size_t bytes, std::uint64_t h = 1469598103934665603ull) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

std::uint64_t Fingerprint(const MeshBvh& bvh) {
    std::uint64_t h = Hash(bvh.Nodes().data(), bvh.Nodes().size() * sizeof(BvhNode));
    for (const auto& chunk : bvh.Chunks()) {
        const std::uint64_t size = chunk.size();
        h = Hash(&size, sizeof size, h);
        h = Hash(chunk.data(), chunk.size() * sizeof(TriangleBlock), h);
    }
    h = Hash(bvh.LooseBlocks().data(), bvh.LooseBlocks().size() * sizeof(TriangleBlock), h);
    const std::int64_t shape[3] = {std::int64_t(bvh.Chunks().size()), bvh.Depth(), std::int64_t(bvh.Nodes().size())};
    return Hash(shape, sizeof shape, h);
}

// Every block, the leaves' and the loose ones.
std::vector<const TriangleBlock*> AllBlocks(const MeshBvh& bvh) {
    std::vector<const TriangleBlock*> all;
    for (const auto& chunk : bvh.Chunks())
        for (const TriangleBlock& b : chunk) all.push_back(&b);
    for (const TriangleBlock& b : bvh.LooseBlocks()) all.push_back(&b);
    return all;
}

// Triangles across x at places growing by 2^(1/16), up to 2^39: most bins
// of a split hold no face, and each level's split leaves a child spanning
// almost the whole range.
Mesh Exponential(int count) {
    Mesh mesh;
    for (int i = 0; i < count; ++i) {
        const float x = std::exp2(i / 16.0f);
        AddFace(mesh, {x, 0, 0}, {x, 1, 0}, {x, 0, 1});
    }
    return mesh;
}

Mesh Copies(int count) {
    Mesh mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < count; ++i) mesh.faces.push_back({{0, 1, 2}, {-1, -1, -1}, 0});
    return mesh;
}

struct BuildCase {
    const char* name;
    Mesh mesh;
};

std::vector<BuildCase> BuildCases() {
    return {{"soup", RandomSoup(11, 30000, 100, 2)},
            {"sphere", Icosphere(6, {0, 0, 0}, 1)},
            {"copies", Copies(100000)},
            {"exponential", Exponential(630)}};
}

TEST(BvhBuild, SameBytesOnAnyThreadCount) {
    for (const BuildCase& c : BuildCases()) {
        SCOPED_TRACE(c.name);
        const MeshBvh one(c.mesh, 1);
        for (int threads : {2, 7}) {
            const MeshBvh many(c.mesh, threads);
            EXPECT_EQ(Fingerprint(one), Fingerprint(many)) << threads << " threads";
        }
    }
}

// Every face no ray can miss for want of a box lies in exactly one lane;
// each lane's face lies within every box above it; no path is deeper than
// the traversal's stack allows.
TEST(BvhBuild, FacesInBoxesOnce) {
    for (const BuildCase& c : BuildCases()) {
        SCOPED_TRACE(c.name);
        const MeshBvh bvh(c.mesh, 4);
        EXPECT_LE(bvh.Depth(), kMaxBvhDepth);
        std::vector<int> seen(c.mesh.faces.size(), 0);
        for (const TriangleBlock* b : AllBlocks(bvh))
            for (int lane = 0; lane < 4; ++lane)
                if (b->face[lane] >= 0) ++seen[std::size_t(b->face[lane])];
        for (std::size_t i = 0; i < seen.size(); ++i) {
            Vector4 v[3], n;
            MeshFaceTriangle(c.mesh, i, v, n);
            const int expected = BoundFace(v, n).kind == FaceKind::kNeverHit ? 0 : 1;
            ASSERT_EQ(seen[i], expected) << "face " << i;
        }

        // Down from the root with the box each child was given.
        struct Visit {
            std::int32_t ref;
            Box box;
            int depth;
        };
        std::vector<Visit> pending{{0, {}, 0}};
        int deepest = 0;
        while (!pending.empty()) {
            const Visit visit = pending.back();
            pending.pop_back();
            const BvhNode& node = bvh.Nodes()[std::size_t(visit.ref)];
            deepest = std::max(deepest, visit.depth + 1);
            for (int slot = 0; slot < kBvhWidth; ++slot) {
                Box box;
                for (int k = 0; k < 3; ++k) box.lo[k] = node.bounds[k][0][slot], box.hi[k] = node.bounds[k][1][slot];
                if (box.lo[0] > box.hi[0]) continue;  // unused
                if (visit.depth > 0)
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_GE(box.lo[k], visit.box.lo[k]);
                        EXPECT_LE(box.hi[k], visit.box.hi[k]);
                    }
                const std::int32_t ref = node.child[slot];
                if (!bvh_ref::IsLeaf(ref)) {
                    pending.push_back({ref, box, visit.depth + 1});
                    continue;
                }
                const TriangleBlock& block = bvh.LeafBlock(ref);
                for (int lane = 0; lane < 4; ++lane) {
                    if (!(bvh_ref::LeafLanes(ref) >> lane & 1)) continue;
                    const std::int32_t face = block.face[lane];
                    ASSERT_GE(face, 0);
                    Vector4 v[3], n;
                    MeshFaceTriangle(c.mesh, std::size_t(face), v, n);
                    const Box grown = BoundFace(v, n).box;
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_LE(box.lo[k], grown.lo[k]) << "face " << face;
                        EXPECT_GE(box.hi[k], grown.hi[k]) << "face " << face;
                    }
                }
            }
        }
        EXPECT_EQ(deepest, bvh.Depth());
    }
}

TEST(BvhBuild, AnswersOnTheExponentialMesh) {
    const Mesh mesh = Exponential(630);
    const MeshBvh bvh(mesh, 3);
    EXPECT_LE(bvh.Depth(), kMaxBvhDepth);
    int hits = 0;
    for (float x : {0.5f, 1.5f, 30.0f, 1e4f, 1e6f, 3e8f, 1e11f}) {
        const Vector4 from{x, 0.2f, 0.2f, 1};
        hits += ExpectSameAnswers(bvh, mesh, {from, Toward(from, {x * 1.5f, 0.3f, 0.1f, 1})});
        for (const TestRay& ray : AxisRays({from})) hits += ExpectSameAnswers(bvh, mesh, ray);
    }
    EXPECT_GT(hits, 6);
}

TEST(BvhBuild, EmptyAndUnhittableMeshes) {
    Mesh degenerate;
    AddFace(degenerate, {1, 1, 1}, {2, 2, 2}, {3, 3, 3});
    AddFace(degenerate, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    for (const Mesh& mesh : {Mesh{}, degenerate}) {
        const MeshBvh bvh(mesh, 2);
        EXPECT_TRUE(bvh.Nodes().empty());
        EXPECT_TRUE(AllBlocks(bvh).empty());
        MeshHit hit{-7, {}, {}};
        EXPECT_EQ(bvh.FindNearest(5.0f, hit, {0, 0, 0, 1}, {0, 0, 1, 0}), 5.0f);
        EXPECT_EQ(hit.face, -7);
        EXPECT_FALSE(bvh.IsOccluded(0, 1e30, {0, 0, 0, 1}, {0, 0, 1, 0}));
    }
}

TEST(BvhBuild, RefusesPositionsOutOfRange) {
    for (std::int32_t bad : {-1, 3, 1 << 30}) {
        Mesh mesh;
        mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        mesh.faces.push_back({{0, 1, 2}, {-1, -1, -1}, 0});
        mesh.faces.push_back({{0, bad, 2}, {-1, -1, -1}, 0});
        EXPECT_THROW(MeshBvh(mesh, 2), std::invalid_argument) << bad;
    }
    // Of several, the first is named, whichever thread meets which.
    Mesh grid = Grid(80, 1, 0);
    grid.faces[9000].position[1] = -5;
    grid.faces[7000].position[2] = std::int32_t(grid.positions.size());
    for (int threads : {1, 7}) {
        try {
            const MeshBvh bvh(grid, threads);
            ADD_FAILURE() << "built a mesh with faces out of range";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "face 7000 names position 6561 of 6561");
        }
    }
}

// The memory goal, on a closed mesh: nodes and blocks within 64 bytes a face.
TEST(BvhBuild, SixtyFourBytesAFace) {
    const Mesh mesh = Icosphere(7, {0, 0, 0}, 1);
    const MeshBvh bvh(mesh, 4);
    EXPECT_LE(bvh.MemoryBytes(), 64 * mesh.faces.size());
}

}  // namespace
}  // namespace lumbox
