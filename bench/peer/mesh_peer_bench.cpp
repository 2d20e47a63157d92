// Our exact hierarchy of a mesh against Embree 3 on the same rays.
//
// Two meshes: a displaced sphere of 1,310,720 faces and the room's 32
// triangles as a mesh. Primary rays through every pixel of a 1024 x 1024
// picture, then a shadow ray towards a light from every hit whose turned
// normal faces it, over the stretch ObjectList::IsOccluded forms. Each side
// traces the same rays: ours through MeshBvh (two-sided, exact), Embree's
// through rtcIntersect1 / rtcOccluded1 and its eight-ray packets. Timed
// rounds alternate between the sides; the lines give medians. Then the
// build against rtcCommitScene and the bytes of each hierarchy.
//
//   mesh_peer_bench [rounds]     the comparison (rounds 7 unless given)
//   mesh_peer_bench --big        the memory of a 10.5 M face mesh, built and traced
//   mesh_peer_bench --once       each side's primary and shadow rays of the sphere once on one
//                                thread, for instruction counts (callgrind --toggle-collect on
//                                MeshBvh::FindNearest / IsOccluded and rtcIntersect1 / rtcOccluded1)

#include <embree3/rtcore.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "accel/block_test.h"
#include "accel/build_pool.h"
#include "accel/bvh_ray.h"
#include "accel/mesh_bvh.h"
#include "math/operations.h"
#include "render/trace_sample.h"
#include "render/view.h"
#include "scene/builtin_scene.h"
#include "scene/camera.h"
#include "scene/mesh.h"
#include "scene/object_list.h"

namespace {

using namespace lumbox;
using Clock = std::chrono::steady_clock;

constexpr unsigned kNoHit = RTC_INVALID_GEOMETRY_ID;
constexpr float kFar = 10000.0f;
constexpr std::size_t kChunk = 1024;  // rays per job: one row of the picture, as many as a tile of 32 x 32

template <class F>
double Milliseconds(F&& f) {
    const Clock::time_point start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// A sphere of radius about 1 at the origin, subdivided `levels` times from an
// icosahedron and displaced along the radius by a few waves.
Mesh DisplacedSphere(int levels, float shift) {
    const double g = (1 + std::sqrt(5.0)) / 2;
    std::vector<double> p = {-1, g, 0, 1, g, 0, -1, -g, 0, 1, -g, 0, 0, -1, g, 0, 1, g,
                             0, -1, -g, 0, 1, -g, g, 0, -1, g, 0, 1, -g, 0, -1, -g, 0, 1};
    std::vector<int> f = {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2, 10, 7, 6,
                          7, 1, 8, 3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8, 3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
    const auto normalise = [&](std::size_t i) {
        const double l = std::sqrt(p[i] * p[i] + p[i + 1] * p[i + 1] + p[i + 2] * p[i + 2]);
        p[i] /= l, p[i + 1] /= l, p[i + 2] /= l;
    };
    for (std::size_t i = 0; i < p.size(); i += 3) normalise(i);
    for (int level = 0; level < levels; ++level) {
        std::unordered_map<std::uint64_t, int> middle;
        middle.reserve(f.size());
        const auto mid = [&](int a, int b) {
            const std::uint64_t key = (std::uint64_t(std::min(a, b)) << 32) | std::uint64_t(std::max(a, b));
            const auto found = middle.find(key);
            if (found != middle.end()) return found->second;
            const int m = int(p.size() / 3);
            for (int k = 0; k < 3; ++k) p.push_back(p[std::size_t(3 * a + k)] + p[std::size_t(3 * b + k)]);
            normalise(p.size() - 3);
            middle.emplace(key, m);
            return m;
        };
        std::vector<int> finer;
        finer.reserve(4 * f.size());
        for (std::size_t i = 0; i < f.size(); i += 3) {
            const int a = f[i], b = f[i + 1], c = f[i + 2];
            const int ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
            finer.insert(finer.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        f.swap(finer);
    }
    Mesh mesh;
    mesh.positions.reserve(p.size() / 3);
    for (std::size_t i = 0; i < p.size(); i += 3) {
        const double x = p[i], y = p[i + 1], z = p[i + 2];
        const double r = 1 + 0.08 * std::sin(6 * x + 1) * std::sin(7 * y + 2) * std::sin(5 * z + 3) +
                         0.01 * std::sin(41 * x) * std::sin(37 * y);
        mesh.positions.push_back({float(r * x + shift), float(r * y), float(r * z)});
    }
    mesh.faces.reserve(f.size() / 3);
    for (std::size_t i = 0; i < f.size(); i += 3) mesh.faces.push_back({{f[i], f[i + 1], f[i + 2]}, {-1, -1, -1}, 0});
    return mesh;
}

// The room's 32 triangles, three corners each, in their lists' order.
Mesh RoomMesh() {
    Mesh mesh;
    for (const auto& [records, count] : {std::pair{g_boxRecords, 12}, {g_shortBlockRecords, 10},
                                         {g_tallBlockRecords, 10}}) {
        for (int i = 0; i < count; ++i) {
            const std::int32_t base = std::int32_t(mesh.positions.size());
            for (const float* v : records[i].vertices) mesh.positions.push_back({v[0], v[1], v[2]});
            mesh.faces.push_back({{base, base + 1, base + 2}, {-1, -1, -1}, 0});
        }
    }
    return mesh;
}

struct Rays {
    std::vector<Vector4> origin, direction;
    std::vector<double> lower, upper;  // of shadow rays
    std::size_t size() const { return origin.size(); }
};

Rays PrimaryRays(const CameraSettings& settings, int size) {
    const CameraOrError made = MakeCamera(settings, size, size);
    if (!made.camera) {
        std::fprintf(stderr, "camera: %s\n", made.error.c_str());
        std::exit(1);
    }
    const View view = ViewOf(*made.camera);
    Rays rays;
    for (int row = 0; row < size; ++row)
        for (int column = 0; column < size; ++column) {
            Vector4 start, dir;
            PrimaryRay(view, start, dir, PixelCentre(column, size), PixelCentre(row, size));
            rays.origin.push_back(start);
            rays.direction.push_back(dir);
        }
    return rays;
}

// A shadow ray from each hit whose normal, turned towards the ray's origin,
// faces the light: from the hit point towards the light, over the stretch
// IsOccluded forms from the light's distance.
Rays ShadowRays(const MeshBvh& bvh, const Rays& primary, const Vector4& light) {
    Rays rays;
    for (std::size_t i = 0; i < primary.size(); ++i) {
        MeshHit hit;
        if (!(bvh.FindNearest(kFar, hit, primary.origin[i], primary.direction[i]) < kFar)) continue;
        Vector4 l = light - hit.point;
        const float distance = Length3(l);
        Normalize3(l, l);
        const float facing = Dot3(hit.normal, primary.direction[i]) > 0 ? -1.0f : 1.0f;
        if (!(facing * Dot3(hit.normal, l) > 0)) continue;
        rays.origin.push_back(hit.point);
        rays.direction.push_back({l.x, l.y, l.z, 0});
        rays.lower.push_back(distance * ObjectList::kOcclusionNear);
        rays.upper.push_back(distance * ObjectList::kOcclusionFar);
    }
    return rays;
}

struct Embree {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    std::vector<float> vertices;  // padded: Embree may read past the last vertex
    std::vector<unsigned> indices;

    static std::atomic<long long> s_bytes;
    static bool Monitor(void*, ssize_t bytes, bool) {
        s_bytes += bytes;
        return true;
    }

    Embree(const Mesh& mesh, const char* config) {
        device = rtcNewDevice(config);
        if (!device) {
            std::fprintf(stderr, "rtcNewDevice failed: %d\n", int(rtcGetDeviceError(nullptr)));
            std::exit(1);
        }
        rtcSetDeviceMemoryMonitorFunction(device, Monitor, nullptr);
        for (const Vector3& p : mesh.positions) vertices.insert(vertices.end(), {p.x, p.y, p.z});
        vertices.resize(vertices.size() + 4, 0.0f);
        for (const MeshFace& f : mesh.faces)
            for (std::int32_t v : f.position) indices.push_back(unsigned(v));
    }
    ~Embree() {
        if (scene) rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }

    // A new scene of the mesh, committed; returns the bytes Embree allocated for it.
    long long Commit() {
        if (scene) rtcReleaseScene(scene);
        s_bytes = 0;
        scene = rtcNewScene(device);
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, vertices.data(), 0,
                                   3 * sizeof(float), vertices.size() / 3 - 1);
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, indices.data(), 0,
                                   3 * sizeof(unsigned), indices.size() / 3);
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(scene);
        return s_bytes;
    }
};
std::atomic<long long> Embree::s_bytes{0};

void InitRay(RTCRay& r, const Vector4& o, const Vector4& d, float tnear, float tfar) {
    r.org_x = o.x, r.org_y = o.y, r.org_z = o.z;
    r.dir_x = d.x, r.dir_y = d.y, r.dir_z = d.z;
    r.tnear = tnear, r.tfar = tfar;
    r.time = 0, r.mask = ~0u, r.id = 0, r.flags = 0;
}

// Each side's pass over a range of rays, writing the face hit (or shadowed).
using Pass = std::function<void(const Rays&, std::size_t, std::size_t, std::vector<unsigned>&)>;

Pass OursNearest(const MeshBvh& bvh) {
    return [&bvh](const Rays& rays, std::size_t begin, std::size_t end, std::vector<unsigned>& out) {
        for (std::size_t i = begin; i < end; ++i) {
            MeshHit hit;
            out[i] = bvh.FindNearest(kFar, hit, rays.origin[i], rays.direction[i]) < kFar ? unsigned(hit.face)
                                                                                          : kNoHit;
        }
    };
}

Pass OursOccluded(const MeshBvh& bvh) {
    return [&bvh](const Rays& rays, std::size_t begin, std::size_t end, std::vector<unsigned>& out) {
        for (std::size_t i = begin; i < end; ++i)
            out[i] = bvh.IsOccluded(rays.lower[i], rays.upper[i], rays.origin[i], rays.direction[i]);
    };
}

Pass EmbreeNearest1(const Embree& e) {
    return [&e](const Rays& rays, std::size_t begin, std::size_t end, std::vector<unsigned>& out) {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        for (std::size_t i = begin; i < end; ++i) {
            RTCRayHit rh;
            InitRay(rh.ray, rays.origin[i], rays.direction[i], 0.0f, kFar);
            rh.hit.geomID = kNoHit;
            rh.hit.instID[0] = kNoHit;
            rtcIntersect1(e.scene, &context, &rh);
            out[i] = rh.hit.geomID == kNoHit ? kNoHit : rh.hit.primID;
        }
    };
}

Pass EmbreeOccluded1(const Embree& e) {
    return [&e](const Rays& rays, std::size_t begin, std::size_t end, std::vector<unsigned>& out) {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        for (std::size_t i = begin; i < end; ++i) {
            RTCRay r;
            InitRay(r, rays.origin[i], rays.direction[i], float(rays.lower[i]), float(rays.upper[i]));
            rtcOccluded1(e.scene, &context, &r);
            out[i] = r.tfar < 0.0f;
        }
    };
}

// Eight consecutive rays a packet: eight neighbouring pixels of a row.
Pass EmbreeNearest8(const Embree& e) {
    return [&e](const Rays& rays, std::size_t begin, std::size_t end, std::vector<unsigned>& out) {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
        alignas(32) int valid[8];
        alignas(32) RTCRayHit8 rh;
        for (std::size_t base = begin; base < end; base += 8) {
            for (std::size_t k = 0; k < 8; ++k) {
                const std::size_t i = std::min(base + k, end - 1);
                valid[k] = base + k < end ? -1 : 0;
                const Vector4 &o = rays.origin[i], &d = rays.direction[i];
                rh.ray.org_x[k] = o.x, rh.ray.org_y[k] = o.y, rh.ray.org_z[k] = o.z;
                rh.ray.dir_x[k] = d.x, rh.ray.dir_y[k] = d.y, rh.ray.dir_z[k] = d.z;
                rh.ray.tnear[k] = 0.0f, rh.ray.tfar[k] = kFar;
                rh.ray.time[k] = 0, rh.ray.mask[k] = ~0u, rh.ray.id[k] = 0, rh.ray.flags[k] = 0;
                rh.hit.geomID[k] = kNoHit, rh.hit.instID[0][k] = kNoHit;
            }
            rtcIntersect8(valid, e.scene, &context, &rh);
            for (std::size_t k = 0; k < 8 && base + k < end; ++k)
                out[base + k] = rh.hit.geomID[k] == kNoHit ? kNoHit : rh.hit.primID[k];
        }
    };
}

Pass EmbreeOccluded8(const Embree& e) {
    return [&e](const Rays& rays, std::size_t begin, std::size_t end, std::vector<unsigned>& out) {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
        alignas(32) int valid[8];
        alignas(32) RTCRay8 r;
        for (std::size_t base = begin; base < end; base += 8) {
            for (std::size_t k = 0; k < 8; ++k) {
                const std::size_t i = std::min(base + k, end - 1);
                valid[k] = base + k < end ? -1 : 0;
                const Vector4 &o = rays.origin[i], &d = rays.direction[i];
                r.org_x[k] = o.x, r.org_y[k] = o.y, r.org_z[k] = o.z;
                r.dir_x[k] = d.x, r.dir_y[k] = d.y, r.dir_z[k] = d.z;
                r.tnear[k] = float(rays.lower[i]), r.tfar[k] = float(rays.upper[i]);
                r.time[k] = 0, r.mask[k] = ~0u, r.id[k] = 0, r.flags[k] = 0;
            }
            rtcOccluded8(valid, e.scene, &context, &r);
            for (std::size_t k = 0; k < 8 && base + k < end; ++k) out[base + k] = r.tfar[k] < 0.0f;
        }
    };
}

// One pass over all rays on the pool's threads, in chunks of kChunk rays.
double Run(BuildPool& pool, const Pass& pass, const Rays& rays, std::vector<unsigned>& out) {
    out.resize(rays.size());
    const std::size_t chunks = (rays.size() + kChunk - 1) / kChunk;
    return Milliseconds([&] {
        pool.For(chunks, [&](std::size_t c) {
            pass(rays, c * kChunk, std::min(rays.size(), (c + 1) * kChunk), out);
        });
    });
}

int Differences(const std::vector<unsigned>& a, const std::vector<unsigned>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

// The experiment of four-ray packets: a quad of neighbouring pixels through
// the hierarchy together, as the tile path might trace them. Each node is
// fetched once for the four and tested against each ray that may still take
// a hit below it; each leaf is tested for each ray that enters its box, so
// every ray gets exactly its own answer, bit for bit.
LUMBOX_HOT_CLONES void NearestOf4(const MeshBvh& bvh, const Rays& rays, const std::size_t (&index)[4],
                                  std::vector<unsigned>& out, std::vector<float>& distance) {
    const BvhRay r[4] = {{rays.origin[index[0]], rays.direction[index[0]], bvh.RayFactor()},
                         {rays.origin[index[1]], rays.direction[index[1]], bvh.RayFactor()},
                         {rays.origin[index[2]], rays.direction[index[2]], bvh.RayFactor()},
                         {rays.origin[index[3]], rays.direction[index[3]], bvh.RayFactor()}};
    if (!(r[0].tame && r[1].tame && r[2].tame && r[3].tame) || bvh.Nodes().empty() || !bvh.LooseBlocks().empty()) {
        for (std::size_t i : index) {
            MeshHit hit;
            distance[i] = bvh.FindNearest(kFar, hit, rays.origin[i], rays.direction[i]);
            out[i] = distance[i] < kFar ? unsigned(hit.face) : kNoHit;
        }
        return;
    }
    NearestFace best[4] = {{kFar, -1, {}}, {kFar, -1, {}}, {kFar, -1, {}}, {kFar, -1, {}}};
    struct Pending {
        std::int32_t ref;
        unsigned rays;
        float enter;  // the least of the rays' entries
    };
    Pending stack[(kBvhWidth - 1) * kMaxBvhDepth + kBvhWidth];
    int top = 0;
    const BvhNode* nodes = bvh.Nodes().data();
    const Floats8 zero = Splat8(0.0f);
    std::int32_t ref = 0;
    unsigned active = 15;
    for (;;) {
        if (!bvh_ref::IsLeaf(ref)) {
            const BvhNode& node = nodes[ref];
            unsigned raysOf[kBvhWidth] = {};
            alignas(32) float nearest[kBvhWidth];
            for (float& n : nearest) n = std::numeric_limits<float>::infinity();
            unsigned any = 0;
            for (unsigned a = active; a; a &= a - 1) {
                const int i = __builtin_ctz(a);
                Floats8 enter;
                const unsigned entered = EnteredChildren(node, r[i], zero, Splat8(best[i].t), enter);
                for (unsigned e = entered; e; e &= e - 1) {
                    const int c = __builtin_ctz(e);
                    raysOf[c] |= 1u << i;
                    nearest[c] = std::min(nearest[c], enter[c]);
                }
                any |= entered;
            }
            if (any) {
                Pending order[kBvhWidth];
                int count = 0;
                for (; any; any &= any - 1) {
                    const int c = __builtin_ctz(any);
                    const Pending p{node.child[c], raysOf[c], nearest[c]};
                    int i = count++;
                    for (; i > 0 && order[i - 1].enter < p.enter; --i) order[i] = order[i - 1];
                    order[i] = p;
                }
                for (int i = 0; i < count - 1; ++i) stack[top++] = order[i];
                ref = order[count - 1].ref, active = order[count - 1].rays;
                continue;
            }
        } else {
            const TriangleBlock& block = bvh.LeafBlock(ref);
            for (unsigned a = active; a; a &= a - 1) {
                const int i = __builtin_ctz(a);
                NearestInBlock(block, bvh_ref::LeafLanes(ref), r[i], best[i]);
            }
        }
        for (;;) {
            if (top == 0) {
                for (int i = 0; i < 4; ++i) {
                    distance[index[i]] = best[i].t;
                    out[index[i]] = best[i].face < 0 ? kNoHit : unsigned(best[i].face);
                }
                return;
            }
            const Pending& p = stack[--top];
            unsigned still = 0;
            for (unsigned a = p.rays; a; a &= a - 1) {
                const int i = __builtin_ctz(a);
                if (!(p.enter > best[i].t)) still |= 1u << i;
            }
            if (still) {
                ref = p.ref, active = still;
                break;
            }
        }
    }
}

// The primary rays of a square picture in quads of 2 x 2 pixels, row by row
// of quads.
double RunPackets(const MeshBvh& bvh, const Rays& rays, int size, std::vector<unsigned>& out,
                  std::vector<float>& distance) {
    out.assign(rays.size(), kNoHit);
    distance.assign(rays.size(), kFar);
    return Milliseconds([&] {
        for (int y = 0; y < size; y += 2)
            for (int x = 0; x < size; x += 2) {
                const std::size_t i = std::size_t(y) * std::size_t(size) + std::size_t(x);
                const std::size_t quad[4] = {i, i + 1, i + std::size_t(size), i + std::size_t(size) + 1};
                NearestOf4(bvh, rays, quad, out, distance);
            }
    });
}

// Packets against single rays on one thread, the same rays, checked equal.
void ComparePackets(const MeshBvh& bvh, const Rays& primary, int rounds) {
    std::vector<unsigned> single(primary.size()), packed;
    std::vector<float> singleT(primary.size()), packedT;
    RunPackets(bvh, primary, 1024, packed, packedT);
    for (std::size_t i = 0; i < primary.size(); ++i) {
        MeshHit hit;
        singleT[i] = bvh.FindNearest(kFar, hit, primary.origin[i], primary.direction[i]);
        single[i] = singleT[i] < kFar ? unsigned(hit.face) : kNoHit;
    }
    int differ = 0;
    for (std::size_t i = 0; i < primary.size(); ++i)
        differ += single[i] != packed[i] || std::memcmp(&singleT[i], &packedT[i], sizeof(float)) != 0;
    BuildPool pool(1);
    std::vector<double> a, b;
    for (int r = 0; r < rounds; ++r) {
        a.push_back(Run(pool, OursNearest(bvh), primary, single));
        b.push_back(RunPackets(bvh, primary, 1024, packed, packedT));
    }
    std::printf("four-ray packets (2 x 2 pixels), one thread: %.2f ms against %.2f ms single, ratio %.2f; "
                "rays whose answer differs: %d\n",
                Median(b), Median(a), Median(b) / Median(a), differ);
}

struct Scenario {
    const char* name;
    Mesh mesh;
    CameraSettings camera;
    Vector4 light;
};

bool g_quick = false;  // one thread only, and only the sphere

std::vector<int> ThreadCounts() {
    const int all = int(std::thread::hardware_concurrency());
    if (g_quick) return {1};
    std::vector<int> counts;
    for (int t : {1, 2, 4, 8})
        if (t < all) counts.push_back(t);
    counts.push_back(all);
    return counts;
}

void Compare(const Scenario& s, int rounds) {
    const int all = int(std::thread::hardware_concurrency());
    std::printf("\n== %s: %zu faces, %zu positions\n", s.name, s.mesh.faces.size(), s.mesh.positions.size());

    // Build: ours on all threads and on one, Embree's commit likewise.
    std::vector<double> ourBuild, ourBuild1, embreeBuild, embreeBuild1;
    Embree embree(s.mesh, "");
    Embree embree1(s.mesh, "threads=1");
    std::size_t ourBytes = 0;
    long long embreeBytes = 0;
    for (int r = 0; r < std::max(3, rounds / 2); ++r) {
        ourBuild.push_back(Milliseconds([&] { ourBytes = MeshBvh(s.mesh, all).MemoryBytes(); }));
        embreeBuild.push_back(Milliseconds([&] { embreeBytes = embree.Commit(); }));
        ourBuild1.push_back(Milliseconds([&] { MeshBvh(s.mesh, 1); }));
        embreeBuild1.push_back(Milliseconds([&] { embree1.Commit(); }));
    }
    const MeshBvh bvh(s.mesh, all);
    const double faces = double(s.mesh.faces.size());
    const double sharedBytes = double(s.mesh.positions.size() * 12 + s.mesh.faces.size() * 12);
    std::printf("build, %d threads: ours %.2f ms, Embree rtcCommitScene %.2f ms, ratio %.2f\n", all,
                Median(ourBuild), Median(embreeBuild), Median(ourBuild) / Median(embreeBuild));
    std::printf("build, 1 thread:  ours %.2f ms, Embree rtcCommitScene %.2f ms, ratio %.2f\n", Median(ourBuild1),
                Median(embreeBuild1), Median(ourBuild1) / Median(embreeBuild1));
    std::size_t blocks = bvh.LooseBlocks().size();
    for (const auto& chunk : bvh.Chunks()) blocks += chunk.size();
    std::printf("bytes per face: ours %.1f (nodes %zu, blocks %zu, depth %d), Embree %.1f + %.1f of its "
                "vertex and index buffers\n",
                double(bvh.MemoryBytes()) / faces, bvh.Nodes().size(), blocks, bvh.Depth(),
                double(embreeBytes) / faces, sharedBytes / faces);
    (void)ourBytes;

    const Rays primary = PrimaryRays(s.camera, 1024);
    const Rays shadow = ShadowRays(bvh, primary, s.light);
    std::vector<unsigned> ours, theirs1, theirs8;
    {
        BuildPool pool(1);
        Run(pool, OursNearest(bvh), primary, ours);
        Run(pool, EmbreeNearest1(embree), primary, theirs1);
        Run(pool, EmbreeNearest8(embree), primary, theirs8);
        int hits = 0;
        for (unsigned h : ours) hits += h != kNoHit;
        std::printf("%zu primary rays (%d hit), %zu shadow rays; faces differing from ours: %d (rtcIntersect1), "
                    "%d (rtcIntersect8)",
                    primary.size(), hits, shadow.size(), Differences(ours, theirs1), Differences(ours, theirs8));
        Run(pool, OursOccluded(bvh), shadow, ours);
        Run(pool, EmbreeOccluded1(embree), shadow, theirs1);
        Run(pool, EmbreeOccluded8(embree), shadow, theirs8);
        int shadowed = 0;
        for (unsigned h : ours) shadowed += int(h);
        std::printf("; %d in shadow, shadows differing: %d, %d\n", shadowed, Differences(ours, theirs1),
                    Differences(ours, theirs8));
    }

    std::printf("%-8s %-8s %10s %10s %10s %8s %8s %9s\n", "rays", "threads", "ours ms", "Embree1", "Embree8",
                "/E1", "/E8", "speed-up");
    for (const auto& [label, set, mine, one, eight] :
         {std::tuple{"primary", &primary, OursNearest(bvh), EmbreeNearest1(embree), EmbreeNearest8(embree)},
          std::tuple{"shadow", &shadow, OursOccluded(bvh), EmbreeOccluded1(embree), EmbreeOccluded8(embree)}}) {
        double single = 0;
        for (int threads : ThreadCounts()) {
            BuildPool pool(threads);
            std::vector<double> a, b, c;
            for (int r = 0; r < rounds; ++r) {
                a.push_back(Run(pool, mine, *set, ours));
                b.push_back(Run(pool, one, *set, theirs1));
                c.push_back(Run(pool, eight, *set, theirs8));
            }
            const double ma = Median(a), mb = Median(b), mc = Median(c);
            if (threads == 1) single = ma;
            std::printf("%-8s %-8d %10.2f %10.2f %10.2f %8.2f %8.2f %9.2f\n", label, threads, ma, mb, mc, ma / mb,
                        ma / mc, single / ma);
        }
    }
    ComparePackets(bvh, primary, rounds);
}

long PeakMegabytes() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Two spheres of 5.2 M faces each, built and traced: the process's peak
// memory, mesh included.
void Big() {
    Mesh mesh = DisplacedSphere(9, -1.2f);
    const Mesh second = DisplacedSphere(9, 1.2f);
    const std::int32_t base = std::int32_t(mesh.positions.size());
    mesh.positions.insert(mesh.positions.end(), second.positions.begin(), second.positions.end());
    for (MeshFace f : second.faces) {
        for (std::int32_t& p : f.position) p += base;
        mesh.faces.push_back(f);
    }
    const long meshOnly = PeakMegabytes();
    const int all = int(std::thread::hardware_concurrency());
    double ms = 0;
    std::size_t bytes = 0;
    int hits = 0;
    {
        const MeshBvh* built = nullptr;
        ms = Milliseconds([&] { built = new MeshBvh(mesh, all); });
        bytes = built->MemoryBytes();
        const Rays primary = PrimaryRays({{0, 0.4f, -4.5f}, {0, 0, 0}, {0, 1, 0}, 45, 0.01f, 100}, 512);
        for (std::size_t i = 0; i < primary.size(); ++i) {
            MeshHit hit;
            hits += built->FindNearest(kFar, hit, primary.origin[i], primary.direction[i]) < kFar;
        }
        delete built;
    }
    std::printf("%zu faces: peak %ld MB before the build (the mesh), %ld MB in all; the hierarchy %.1f MB "
                "(%.1f bytes per face), built in %.0f ms on %d threads; %d of 512 x 512 rays hit\n",
                mesh.faces.size(), meshOnly, PeakMegabytes(), double(bytes) / 1e6,
                double(bytes) / double(mesh.faces.size()), ms, all, hits);
}

// One pass of each query on one thread, ours and then Embree's, with the
// answers' sums, so that no pass can be left out.
void Once(const Scenario& s) {
    const MeshBvh bvh(s.mesh, int(std::thread::hardware_concurrency()));
    Embree embree(s.mesh, "threads=1");
    embree.Commit();
    const Rays primary = PrimaryRays(s.camera, 1024);
    const Rays shadow = ShadowRays(bvh, primary, s.light);
    BuildPool pool(1);
    for (const auto& [side, nearest, occluded] : {std::tuple{"ours", OursNearest(bvh), OursOccluded(bvh)},
                                                  std::tuple{"Embree", EmbreeNearest1(embree),
                                                             EmbreeOccluded1(embree)}}) {
        std::vector<unsigned> out;
        const double primaryMs = Run(pool, nearest, primary, out);
        unsigned long long sum = 0;
        for (unsigned h : out) sum += h;
        const double shadowMs = Run(pool, occluded, shadow, out);
        for (unsigned h : out) sum += h;
        std::printf("%s: %zu primary rays %.2f ms, %zu shadow rays %.2f ms; answers' sum %llu\n", side,
                    primary.size(), primaryMs, shadow.size(), shadowMs, sum);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--big") == 0) {
        Big();
        return 0;
    }
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int rounds = quick ? 3 : argc > 1 ? std::max(3, std::atoi(argv[1])) : 7;
    g_quick = quick;
    std::printf("Embree %s; %u hardware threads; load average now: ", RTC_VERSION_STRING,
                std::thread::hardware_concurrency());
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        char line[64] = "";
        if (std::fgets(line, sizeof line, f)) std::fputs(line, stdout);
        std::fclose(f);
    }
    const Scenario sphere{"displaced sphere", DisplacedSphere(8, 0), {{0.3f, 0.5f, -2.8f}, {0, 0, 0}, {0, 1, 0}, 45,
                                                                      0.01f, 100},
                          {3, 4, -3, 1}};
    if (argc > 1 && std::strcmp(argv[1], "--once") == 0) {
        Once(sphere);
        return 0;
    }
    Compare(sphere, rounds);
    if (quick) return 0;
    const Scenario room{"the room as a mesh", RoomMesh(), kBuiltinCamera, {278.0f, 548.8f, 279.5f, 1}};
    Compare(room, rounds);
    return 0;
}
