// MeshBvh from arbitrary triangles, its queries against the face-by-face
// search. Input: a RayInput, then 36-byte triangles (three corners of three
// floats; a partial last one is ignored), at most kMaxFaces of them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "accel/face_by_face.h"
#include "accel/mesh_bvh.h"
#include "fuzz_checks.h"
#include "math/operations.h"
#include "scene/mesh.h"
#include "scene/object_list.h"

namespace {

using namespace lumbox;
using namespace lumbox::fuzz;

constexpr std::size_t kMaxFaces = 256;
constexpr float kInf = std::numeric_limits<float>::infinity();

bool SameBits(const Vector4& a, const Vector4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <class T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

Mesh MeshOf(const std::uint8_t* data, std::size_t size) {
    Mesh mesh;
    const std::size_t faces = size / (9 * sizeof(float));
    for (std::size_t i = 0; i < faces && i < kMaxFaces; ++i) {
        float c[9];
        std::memcpy(c, data + i * sizeof c, sizeof c);
        const std::int32_t base = std::int32_t(mesh.positions.size());
        for (int k = 0; k < 3; ++k) mesh.positions.push_back({c[3 * k], c[3 * k + 1], c[3 * k + 2]});
        mesh.faces.push_back({{base, base + 1, base + 2}, {-1, -1, -1}, 0});
    }
    return mesh;
}

// One ray through both queries of both, bit for bit: from the input's best
// and from infinity, and over the input's stretch and the stretch up to the
// hit.
void Compare(const MeshBvh& bvh, const Mesh& mesh, const Vector4& origin, const Vector4& direction, float best,
             float dist) {
    const PreparedRay ray(origin, direction);
    for (float from : {best, kInf}) {
        const MeshHit untouched{-7, {-7, -7, -7, -7}, {-7, -7, -7, -7}};
        MeshHit expected = untouched, got = untouched;
        const float te = FindNearestFaceByFace(mesh, from, expected, ray);
        const float tg = bvh.FindNearest(from, got, ray);
        Require(SameBits(te, tg), "FindNearest's distance differs from the face-by-face search");
        Require(expected.face == got.face, "FindNearest's face differs from the face-by-face search");
        Require(SameBits(expected.point, got.point) && SameBits(expected.normal, got.normal),
                "FindNearest's point or normal differs from the face-by-face search");
        if (expected.face >= 0) {
            Require(te >= 0.0f && te < from, "a hit outside [0, best)");
            for (double upper : {double(te), double(std::nextafter(te, kInf))})
                Require(IsOccludedFaceByFace(mesh, 0, upper, ray) == bvh.IsOccluded(0, upper, ray),
                        "IsOccluded up to a hit differs from the face-by-face search");
        }
    }
    const double lower = dist * ObjectList::kOcclusionNear, upper = dist * ObjectList::kOcclusionFar;
    Require(IsOccludedFaceByFace(mesh, lower, upper, ray) == bvh.IsOccluded(lower, upper, ray),
            "IsOccluded differs from the face-by-face search");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const RayInput input = ReadRayInput(data, size);
    const Ray ray = MakeRay(input);
    const std::size_t skip = size < sizeof input ? size : sizeof input;
    const Mesh mesh = MeshOf(data + skip, size - skip);

    // The same bytes on one thread and on three.
    const MeshBvh bvh(mesh, 1);
    {
        const MeshBvh other(mesh, 3);
        bool same = SameBytes(bvh.Nodes(), other.Nodes()) && SameBytes(bvh.LooseBlocks(), other.LooseBlocks()) &&
                    bvh.Chunks().size() == other.Chunks().size();
        for (std::size_t c = 0; same && c < bvh.Chunks().size(); ++c)
            same = SameBytes(bvh.Chunks()[c], other.Chunks()[c]);
        Require(same, "the hierarchy depends on the number of threads");
    }

    Compare(bvh, mesh, ray.origin, ray.direction, ray.best, ray.dist);
    // Rays from the input's origin at the first faces' corners, edge middles
    // and centres, and along the axes, where boxes and ties are tested hardest.
    const std::size_t aimed = mesh.faces.size() < 12 ? mesh.faces.size() : 12;
    for (std::size_t i = 0; i < aimed; ++i) {
        Vector4 v[3], n;
        MeshFaceTriangle(mesh, i, v, n);
        const Vector4 targets[] = {v[0], v[1], (v[0] + v[1]) * 0.5f, (v[0] + v[1] + v[2]) * (1.0f / 3)};
        for (const Vector4& target : targets) {
            Vector4 d = target - ray.origin;
            d.w = 0;
            Normalize3(d, d);
            Compare(bvh, mesh, ray.origin, d, ray.best, ray.dist);
        }
    }
    for (int k = 0; k < 3; ++k)
        for (float sign : {1.0f, -1.0f}) {
            Vector4 d{0, 0, 0, 0};
            (k == 0 ? d.x : k == 1 ? d.y : d.z) = sign;
            Compare(bvh, mesh, ray.origin, d, ray.best, ray.dist);
        }
    return 0;
}
