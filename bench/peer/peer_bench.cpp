// Our full picture against Embree 3 tracing the same rays, on one thread.
//
// Embree gets the same 32 one-sided triangles and 2 spheres, the same 65,536
// primary rays, and a shadow ray over the same stretch as IsOccluded wherever
// our shading casts one. Its passes time only the tracing and the little
// arithmetic that decides on the shadow ray; ours times the whole picture,
// ray set-up, shading and bytes included, twice: the dialog's path of one
// pixel per RenderStep, and the picture job's tiles (packets of four rays),
// the job made afresh each time. They alternate so that all see the same
// machine state; the last lines give the medians and their ratios.

#include <embree3/rtcore.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "math/operations.h"
#include "render/frame_buffer.h"
#include "render/picture_job.h"
#include "render/render_step.h"
#include "render/shade_ray.h"
#include "render/trace_sample.h"
#include "scene/builtin_scene.h"
#include "scene/object_list.h"
#include "scene/scene_object.h"

namespace {

using namespace lumbox;
using Clock = std::chrono::steady_clock;

constexpr int kPixels = kImageSize * kImageSize;
constexpr unsigned kNoHit = RTC_INVALID_GEOMETRY_ID;
constexpr float kLight[3] = {kRoomLight.position.x, kRoomLight.position.y, kRoomLight.position.z};

// The ids the objects get here: triangles 0 to 31 in list order, then the two
// spheres as 32 and 33.
ObjectList* const* const kTriangleLists[] = {&g_boxList, &g_shortBlockList, &g_tallBlockList};
ObjectList* const* const kSphereLists[] = {&g_sphere1List, &g_sphere2List};
constexpr unsigned kSphereIdBase = 32;

struct PrimaryRays {
    std::vector<float> org, dir;  // 3 floats a pixel each
};

// The rays RenderStep casts, pixel by pixel.
PrimaryRays MakeRays() {
    PrimaryRays rays;
    rays.org.resize(3 * kPixels);
    rays.dir.resize(3 * kPixels);
    const View view = ViewOf(g_camera);
    for (int row = 0; row < kImageSize; ++row) {
        for (int column = 0; column < kImageSize; ++column) {
            Vector4 start, dir;
            PrimaryRay(view, start, dir, PixelCentre(column, kImageSize), PixelCentre(row, kImageSize));
            const int i = 3 * (row * kImageSize + column);
            rays.org[i] = start.x, rays.org[i + 1] = start.y, rays.org[i + 2] = start.z;
            rays.dir[i] = dir.x, rays.dir[i + 1] = dir.y, rays.dir[i + 2] = dir.z;
        }
    }
    return rays;
}

// The front-face normals of the triangles, by id, for the one-sided filter and
// the shadow decision.
std::vector<Vector4> g_triangleNormals;
std::vector<Vector4> g_sphereCentres;

// Our triangles are one-sided: a hit counts only for rays travelling clearly
// against the normal.
void OneSidedFilter(const RTCFilterFunctionNArguments* args) {
    for (unsigned i = 0; i < args->N; ++i) {
        if (!args->valid[i]) continue;
        const Vector4& n = g_triangleNormals[RTCHitN_primID(args->hit, args->N, i)];
        const float den = RTCRayN_dir_x(args->ray, args->N, i) * n.x +
                          RTCRayN_dir_y(args->ray, args->N, i) * n.y +
                          RTCRayN_dir_z(args->ray, args->N, i) * n.z;
        if (!(den < kParallelLimit)) args->valid[i] = 0;
    }
}

struct EmbreeScene {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;

    EmbreeScene() {
        device = rtcNewDevice("threads=1");
        if (!device) {
            std::fprintf(stderr, "rtcNewDevice failed: %d\n", int(rtcGetDeviceError(nullptr)));
            std::exit(1);
        }
        scene = rtcNewScene(device);
        rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);

        std::vector<const Triangle*> triangles;
        for (ObjectList* const* list : kTriangleLists)
            for (int i = 0; i < (*list)->m_count; ++i)
                triangles.push_back(static_cast<const Triangle*>((*list)->m_objects[i]));
        RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
            mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 3 * triangles.size()));
        auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
            mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), triangles.size()));
        for (size_t t = 0; t < triangles.size(); ++t) {
            for (int v = 0; v < 3; ++v) {
                const Vector4& p = triangles[t]->m_vertices[v];
                vertices[9 * t + 3 * v] = p.x, vertices[9 * t + 3 * v + 1] = p.y, vertices[9 * t + 3 * v + 2] = p.z;
                indices[3 * t + v] = unsigned(3 * t + v);
            }
            g_triangleNormals.push_back(triangles[t]->m_normal);
        }
        rtcSetGeometryIntersectFilterFunction(mesh, OneSidedFilter);
        rtcSetGeometryOccludedFilterFunction(mesh, OneSidedFilter);
        rtcCommitGeometry(mesh);
        rtcAttachGeometryByID(scene, mesh, 0);
        rtcReleaseGeometry(mesh);

        RTCGeometry points = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_SPHERE_POINT);
        auto* balls = static_cast<float*>(rtcSetNewGeometryBuffer(points, RTC_BUFFER_TYPE_VERTEX, 0,
                                                                  RTC_FORMAT_FLOAT4, 4 * sizeof(float), 2));
        int s = 0;
        for (ObjectList* const* list : kSphereLists) {
            const auto* sphere = static_cast<const Sphere*>((*list)->m_objects[0]);
            balls[4 * s] = sphere->m_centre.x, balls[4 * s + 1] = sphere->m_centre.y;
            balls[4 * s + 2] = sphere->m_centre.z, balls[4 * s + 3] = std::sqrt(sphere->m_radius2);
            g_sphereCentres.push_back(sphere->m_centre);
            ++s;
        }
        rtcCommitGeometry(points);
        rtcAttachGeometryByID(scene, points, 1);
        rtcReleaseGeometry(points);

        rtcCommitScene(scene);
    }

    ~EmbreeScene() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
};

unsigned ObjectId(unsigned geomID, unsigned primID) {
    if (geomID == kNoHit) return kNoHit;
    return geomID == 0 ? primID : kSphereIdBase + primID;
}

struct OurView {
    std::vector<unsigned> hit;
    std::vector<unsigned char> shadowed;
};

// Our nearest object and shadow for each pixel, by the same ids, through the
// steps ShadeRay is made of.
OurView OurHits(const PrimaryRays& rays) {
    std::vector<const SceneObject*> ids;
    for (ObjectList* const* list : kTriangleLists)
        for (int i = 0; i < (*list)->m_count; ++i) ids.push_back((*list)->m_objects[i]);
    for (ObjectList* const* list : kSphereLists) ids.push_back((*list)->m_objects[0]);

    OurView view{std::vector<unsigned>(kPixels), std::vector<unsigned char>(kPixels)};
    const Scene& scene = GlobalScene();
    for (int i = 0; i < kPixels; ++i) {
        const Vector4 origin(rays.org[3 * i], rays.org[3 * i + 1], rays.org[3 * i + 2], 1.0f);
        const Vector4 direction(rays.dir[3 * i], rays.dir[3 * i + 1], rays.dir[3 * i + 2], 0.0f);
        const SurfaceHit hit = NearestHit(scene, PreparedRay(origin, direction));
        view.hit[i] = hit.object ? unsigned(std::find(ids.begin(), ids.end(), hit.object) - ids.begin()) : kNoHit;
        if (!hit.object) continue;
        const LightRay light = TowardLight(scene.light, hit.point);
        if (!(Dot3(light.direction, hit.normal) > 0.0f)) continue;
        view.shadowed[i] = InShadow(scene, hit.point, light);
    }
    return view;
}

// What our shading does after a hit: the point, the unit direction to the light
// and its distance, and whether the point faces the light (a shadow ray is cast).
struct ShadowSetUp {
    float p[3], l[3], d;
    bool cast;
};

ShadowSetUp SetUpShadow(const float* org, const float* dir, float t, unsigned id) {
    ShadowSetUp s;
    for (int k = 0; k < 3; ++k) s.p[k] = org[k] + dir[k] * t;
    for (int k = 0; k < 3; ++k) s.l[k] = kLight[k] - s.p[k];
    s.d = std::sqrt(s.l[0] * s.l[0] + s.l[1] * s.l[1] + s.l[2] * s.l[2]);
    for (int k = 0; k < 3; ++k) s.l[k] /= s.d;
    float n[3];
    if (id < kSphereIdBase) {
        const Vector4& tn = g_triangleNormals[id];
        n[0] = tn.x, n[1] = tn.y, n[2] = tn.z;
    } else {
        const Vector4& c = g_sphereCentres[id - kSphereIdBase];
        n[0] = s.p[0] - c.x, n[1] = s.p[1] - c.y, n[2] = s.p[2] - c.z;  // the sign is all that counts
    }
    s.cast = n[0] * s.l[0] + n[1] * s.l[1] + n[2] * s.l[2] > 0.0f;
    return s;
}

struct PassResult {
    std::vector<unsigned> hit;
    std::vector<unsigned char> shadowed;
    int shadowRays = 0;
};

// One full pass, one ray at a time.
void TraceSingle(const EmbreeScene& es, const PrimaryRays& rays, PassResult& out) {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    out.shadowRays = 0;
    for (int i = 0; i < kPixels; ++i) {
        const float* org = &rays.org[3 * i];
        const float* dir = &rays.dir[3 * i];
        RTCRayHit rh;
        rh.ray.org_x = org[0], rh.ray.org_y = org[1], rh.ray.org_z = org[2];
        rh.ray.dir_x = dir[0], rh.ray.dir_y = dir[1], rh.ray.dir_z = dir[2];
        rh.ray.tnear = 0.0f;
        rh.ray.tfar = kRoomFarLimit;
        rh.ray.time = 0.0f;
        rh.ray.mask = ~0u;
        rh.ray.id = 0;
        rh.ray.flags = 0;
        rh.hit.geomID = kNoHit;
        rh.hit.instID[0] = kNoHit;
        rtcIntersect1(es.scene, &context, &rh);
        const unsigned id = ObjectId(rh.hit.geomID, rh.hit.primID);
        out.hit[i] = id;
        out.shadowed[i] = 0;
        if (id == kNoHit) continue;

        const ShadowSetUp s = SetUpShadow(org, dir, rh.ray.tfar, id);
        if (!s.cast) continue;
        RTCRay shadow;
        shadow.org_x = s.p[0], shadow.org_y = s.p[1], shadow.org_z = s.p[2];
        shadow.dir_x = s.l[0], shadow.dir_y = s.l[1], shadow.dir_z = s.l[2];
        shadow.tnear = float(s.d * ObjectList::kOcclusionNear);
        shadow.tfar = float(s.d * ObjectList::kOcclusionFar);
        shadow.time = 0.0f;
        shadow.mask = ~0u;
        shadow.id = 0;
        shadow.flags = 0;
        rtcOccluded1(es.scene, &context, &shadow);
        out.shadowed[i] = shadow.tfar < 0.0f;
        ++out.shadowRays;
    }
}

// One full pass in packets of eight neighbouring pixels of a row.
void TracePackets(const EmbreeScene& es, const PrimaryRays& rays, PassResult& out) {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    out.shadowRays = 0;
    alignas(32) int valid[8];
    alignas(32) RTCRayHit8 rh;
    alignas(32) RTCRay8 shadow;
    for (int base = 0; base < kPixels; base += 8) {
        for (int k = 0; k < 8; ++k) {
            const float* org = &rays.org[3 * (base + k)];
            const float* dir = &rays.dir[3 * (base + k)];
            valid[k] = -1;
            rh.ray.org_x[k] = org[0], rh.ray.org_y[k] = org[1], rh.ray.org_z[k] = org[2];
            rh.ray.dir_x[k] = dir[0], rh.ray.dir_y[k] = dir[1], rh.ray.dir_z[k] = dir[2];
            rh.ray.tnear[k] = 0.0f;
            rh.ray.tfar[k] = kRoomFarLimit;
            rh.ray.time[k] = 0.0f;
            rh.ray.mask[k] = ~0u;
            rh.ray.id[k] = 0;
            rh.ray.flags[k] = 0;
            rh.hit.geomID[k] = kNoHit;
            rh.hit.instID[0][k] = kNoHit;
        }
        rtcIntersect8(valid, es.scene, &context, &rh);

        bool any = false;
        for (int k = 0; k < 8; ++k) {
            const int i = base + k;
            const unsigned id = ObjectId(rh.hit.geomID[k], rh.hit.primID[k]);
            out.hit[i] = id;
            out.shadowed[i] = 0;
            valid[k] = 0;
            if (id == kNoHit) continue;
            const ShadowSetUp s = SetUpShadow(&rays.org[3 * i], &rays.dir[3 * i], rh.ray.tfar[k], id);
            if (!s.cast) continue;
            valid[k] = -1;
            any = true;
            shadow.org_x[k] = s.p[0], shadow.org_y[k] = s.p[1], shadow.org_z[k] = s.p[2];
            shadow.dir_x[k] = s.l[0], shadow.dir_y[k] = s.l[1], shadow.dir_z[k] = s.l[2];
            shadow.tnear[k] = float(s.d * ObjectList::kOcclusionNear);
            shadow.tfar[k] = float(s.d * ObjectList::kOcclusionFar);
            shadow.time[k] = 0.0f;
            shadow.mask[k] = ~0u;
            shadow.id[k] = 0;
            shadow.flags[k] = 0;
            ++out.shadowRays;
        }
        if (!any) continue;
        rtcOccluded8(valid, es.scene, &context, &shadow);
        for (int k = 0; k < 8; ++k)
            if (valid[k]) out.shadowed[base + k] = shadow.tfar[k] < 0.0f;
    }
}

double OurPicture() {
    const Clock::time_point start = Clock::now();
    ResetRender();
    while (RenderStep()) {
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The same picture as a job's tiles, to the frame buffer's bytes.
void OurTiles() {
    const PictureJob job(GlobalScene(), kImageSize, kImageSize, 1, true);
    float rgb[PictureJob::kTileSize * PictureJob::kTileSize * 3];
    for (int t = 0; t < job.TileCount(); ++t) {
        const TileRect r = job.Tile(t);
        job.RenderTile(r, rgb);
        const float* c = rgb;
        for (int y = r.y0; y < r.y1; ++y) {
            std::uint8_t* p = GetFrameBuffer() + (y * kImageSize + r.x0) * 4;
            for (int x = r.x0; x < r.x1; ++x, p += 4, c += 3)
                for (int k = 0; k < 3; ++k) p[k] = ChannelToByte(c[k]);
        }
    }
}

template <class F>
double Timed(F&& f) {
    const Clock::time_point start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

template <class T>
int Differences(const std::vector<T>& a, const std::vector<T>& b) {
    int n = 0;
    for (int i = 0; i < kPixels; ++i) n += a[i] != b[i];
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(20, std::atoi(argv[1])) : 31;

    BuildScene();
    const PrimaryRays rays = MakeRays();
    const EmbreeScene embree;
    PassResult single{std::vector<unsigned>(kPixels), std::vector<unsigned char>(kPixels)};
    PassResult packets = single;

    // Agreement: the same object seen through each pixel.
    const OurView ours = OurHits(rays);
    TraceSingle(embree, rays, single);
    TracePackets(embree, rays, packets);
    const int differ1 = Differences(ours.hit, single.hit);
    const int differ8 = Differences(ours.hit, packets.hit);
    int shadowed = 0;
    for (unsigned char s : single.shadowed) shadowed += s;
    std::printf("Embree %s, one thread; %d primary rays, %d shadow rays (%d in shadow)\n", RTC_VERSION_STRING,
                kPixels, single.shadowRays, shadowed);
    std::printf("pixels whose hit object differs from ours: %d (rtcIntersect1), %d (rtcIntersect8)\n", differ1,
                differ8);
    std::printf("pixels whose shadow differs from ours: %d (rtcOccluded1), %d (rtcOccluded8)\n",
                Differences(ours.shadowed, single.shadowed), Differences(ours.shadowed, packets.shadowed));

    // The job's tiles write the dialog's bytes.
    OurPicture();
    const std::vector<std::uint8_t> dialog(GetFrameBuffer(), GetFrameBuffer() + 4 * kPixels);
    OurTiles();
    const bool same = std::equal(dialog.begin(), dialog.end(), GetFrameBuffer());
    std::printf("the job's tiles give the dialog's bytes: %s\n", same ? "yes" : "NO");

    // Alternating timed passes, after one of each to warm up.
    std::vector<double> tOurs, tTiles, t1, t8;
    for (int r = 0; r < rounds; ++r) {
        tOurs.push_back(OurPicture());
        tTiles.push_back(Timed(OurTiles));
        t1.push_back(Timed([&] { TraceSingle(embree, rays, single); }));
        t8.push_back(Timed([&] { TracePackets(embree, rays, packets); }));
    }
    DestroyScene();

    const double mOurs = Median(tOurs), mTiles = Median(tTiles), m1 = Median(t1), m8 = Median(t8);
    std::printf("medians of %d: Embree rtcIntersect1 %.3f ms, rtcIntersect8 %.3f ms per pass\n", rounds, m1, m8);
    std::printf("ours, one pixel per step: %.3f ms per picture, ratio to rtcIntersect1 %.3f, to rtcIntersect8 %.3f\n",
                mOurs, mOurs / m1, mOurs / m8);
    std::printf("ours, the job's tiles:    %.3f ms per picture, ratio to rtcIntersect1 %.3f, to rtcIntersect8 %.3f\n",
                mTiles, mTiles / m1, mTiles / m8);
    return differ1 > 64 || !same ? 1 : 0;
}
