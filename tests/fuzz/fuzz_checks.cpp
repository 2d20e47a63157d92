#include "fuzz_checks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "math/operations.h"
#include "render/packet_trace.h"
#include "render/render_step.h"

namespace lumbox::fuzz {
namespace {

template <class T>
bool SameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool SameXyz(const Vector4& a, const Vector4& b) {
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

// The outputs start as this NaN pattern so that a write on a miss shows.
Vector4 Sentinel() {
    const std::uint32_t bits = 0x7fa5a5a5u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return {f, f, f, f};
}

bool Holds(const ObjectList& list, const SceneObject* object) {
    for (std::int32_t i = 0; i < list.m_count; ++i)
        if (list.m_objects[i] == object) return true;
    return false;
}

}  // namespace

void Fail(const char* what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

RayInput ReadRayInput(const std::uint8_t* data, std::size_t size) {
    RayInput in{};
    std::memcpy(&in, data, size < sizeof in ? size : sizeof in);
    return in;
}

Ray MakeRay(const RayInput& in) {
    Ray ray{{in.origin[0], in.origin[1], in.origin[2], in.origin[3]},
            {in.direction[0], in.direction[1], in.direction[2], in.direction[3]},
            in.best,
            in.dist};
    switch (static_cast<Aim>(in.aim & 3u)) {
        case Aim::kRaw: break;
        case Aim::kNormalised: Normalize3(ray.direction, ray.direction); break;
        case Aim::kAtPoint:
            ray.direction = ray.direction - ray.origin;
            ray.direction.w = 0.0f;
            Normalize3(ray.direction, ray.direction);
            break;
        case Aim::kPrimary: PrimaryRay(ray.origin, ray.direction, in.direction[0], in.direction[1]); break;
    }
    return ray;
}

bool IsUnit(const Vector4& direction) {
    const double s = Dot3Wide(direction, direction);
    return std::fabs(s - 1.0) <= 1e-5;  // false for NaN and infinities too
}

float CheckedFindNearest(const ObjectList& list, float best, const Vector4& origin,
                         const Vector4& direction, const SceneObject*& object) {
    const Vector4 sentinel = Sentinel();
    Vector4 normal = sentinel, point = sentinel;
    const SceneObject* found = object;
    const float result = list.FindNearest(best, normal, point, found, origin, direction);

    const bool unchanged = SameBits(result, best);
    if (unchanged) {
        Require(SameBits(normal, sentinel) && SameBits(point, sentinel) && found == object,
                "FindNearest wrote its outputs without taking a hit");
    } else {
        Require(result >= 0.0f && result < best, "FindNearest returned a distance outside [0, best)");
        Require(Holds(list, found), "FindNearest's object is not one of the list's");
    }

    if (IsUnit(direction)) {
        // The nearest hit by the objects' own test; strict '<' keeps the earlier of a tie.
        float nearest = best;
        const SceneObject* first = nullptr;
        Vector4 firstNormal{}, firstPoint{};
        for (std::int32_t i = 0; i < list.m_count; ++i) {
            Vector4 n, p;
            const float d = Intersect(*list.m_objects[i], n, p, origin, direction);
            if (d >= 0.0f && d < nearest) {
                nearest = d;
                first = list.m_objects[i];
                firstNormal = n;
                firstPoint = p;
            }
        }
        Require(SameBits(result, nearest), "FindNearest disagrees with the objects' Intersect");
        if (first) {
            Require(found == first, "FindNearest took the wrong object of a tie or the wrong hit");
            Require(SameXyz(normal, firstNormal) && SameBits(point, firstPoint),
                    "FindNearest's normal or point is not the hit's");
        }
    }

    if (!unchanged) object = found;
    return result;
}

namespace {

// Whether any object of the lists is hit in [lower, upper) by its own Intersect.
bool OccludedByIntersect(const ObjectList* const* lists, int count, double lower, double upper,
                         const Vector4& origin, const Vector4& direction) {
    for (int l = 0; l < count; ++l) {
        for (std::int32_t j = 0; j < lists[l]->m_count; ++j) {
            Vector4 n, p;
            const float d = Intersect(*lists[l]->m_objects[j], n, p, origin, direction);
            if (d >= lower && d < upper) return true;
        }
    }
    return false;
}

}  // namespace

bool CheckedIsOccluded(const ObjectList& list, float dist, const Vector4& origin,
                       const Vector4& direction) {
    const bool occluded = list.IsOccluded(dist, origin, direction);
    if (IsUnit(direction)) {
        // The bounds stay in double; the upper factor is the float nearest 0.99.
        const double lower = dist * 0.001;
        const double upper = dist * double(0.99f);
        const ObjectList* lists[] = {&list};
        Require(occluded == OccludedByIntersect(lists, 1, lower, upper, origin, direction),
                "IsOccluded disagrees with the objects' Intersect");
    }
    return occluded;
}

namespace {

// The nearest hit and its flat index over the lists by the objects' own
// Intersect, as the chained FindNearest calls take it.
float NearestByIntersect(const ObjectList* const* lists, int count, float best, const Vector4& origin,
                         const Vector4& direction, int& index) {
    index = -1;
    int i = 0;
    for (int l = 0; l < count; ++l) {
        for (std::int32_t j = 0; j < lists[l]->m_count; ++j, ++i) {
            Vector4 n, p;
            const float d = Intersect(*lists[l]->m_objects[j], n, p, origin, direction);
            if (d >= 0.0f && d < best) best = d, index = i;
        }
    }
    return best;
}

packet::Rays Narrow(const Vector4 (&origin)[4], const Vector4 (&direction)[4]) {
    packet::Rays r{};
    for (int k = 0; k < 4; ++k) {
        r.ox[k] = origin[k].x, r.oy[k] = origin[k].y, r.oz[k] = origin[k].z, r.ow[k] = origin[k].w;
        r.dx[k] = direction[k].x, r.dy[k] = direction[k].y, r.dz[k] = direction[k].z, r.dw[k] = direction[k].w;
    }
    return r;
}

// The stretch [least, most] of four values; a NaN value asks for nothing.
void Stretch(const double (&v)[4], double& least, double& most) {
    least = INFINITY, most = -INFINITY;
    for (double x : v) {
        if (x < least) least = x;
        if (x > most) most = x;
    }
}

void CheckOcclusion(const packet::PacketScene& scene, const ObjectList* const* lists, int count,
                    const Vector4 (&origin)[4], const Vector4 (&direction)[4], const float (&dist)[4],
                    bool fromLight) {
    const packet::Rays r = Narrow(origin, direction);
    double lower[4], upper[4];
    for (int k = 0; k < 4; ++k) lower[k] = dist[k] * 0.001, upper[k] = dist[k] * double(0.99f);
    double t0, t1;
    Stretch(lower, t0, t1);
    double u0;
    Stretch(upper, u0, t1);
    const packet::Sweep w = packet::SweepOf(&r, 1, t0, t1);
    std::uint64_t candidates = packet::Candidates(scene, w);
    if (fromLight && w.tame) candidates &= ~scene.m_lightSide;
    const Ints4 hit = packet::Occluded(scene, candidates, r, Doubles4{lower[0], lower[1], lower[2], lower[3]},
                                            Doubles4{upper[0], upper[1], upper[2], upper[3]}, ~Ints4{});
    for (int k = 0; k < 4; ++k) {
        const bool expected = OccludedByIntersect(lists, count, lower[k], upper[k], origin[k], direction[k]);
        Require((hit[k] != 0) == expected, fromLight ? "the packets' shadow ray disagrees with Intersect"
                                                     : "the packets' occlusion disagrees with Intersect");
    }
}

}  // namespace

void CheckPacketQueries(const Scene& lit, const Ray (&rays)[4]) {
    static packet::PacketScene scene;  // large; one fuzzer thread
    if (!scene.Build(lit)) return;
    std::vector<const ObjectList*> listed;
    for (int l = 0; l < lit.lists.Count(); ++l) listed.push_back(&lit.lists[l]);
    const ObjectList* const* lists = listed.data();
    const int count = lit.lists.Count();
    const Vector4& light = lit.light.position;
    Vector4 origin[4], direction[4];
    float best[4], dist[4];
    double bests[4];
    for (int k = 0; k < 4; ++k) {
        origin[k] = rays[k].origin, direction[k] = rays[k].direction;
        best[k] = rays[k].best, dist[k] = rays[k].dist;
        bests[k] = best[k];
    }

    // Nearest hit, each lane from its own best.
    const packet::Rays r = Narrow(origin, direction);
    double least, most;
    Stretch(bests, least, most);
    Floats4 t{best[0], best[1], best[2], best[3]};
    Ints4 object{-1, -1, -1, -1};
    packet::Nearest(scene, packet::Candidates(scene, packet::SweepOf(&r, 1, 0.0, most)), r, t, object);
    for (int k = 0; k < 4; ++k) {
        int index;
        const float expected = NearestByIntersect(lists, count, best[k], origin[k], direction[k], index);
        Require(SameBits(t[k], expected), "the packets' nearest distance disagrees with Intersect");
        Require(object[k] == index, "the packets took another object than Intersect does");
    }

    CheckOcclusion(scene, lists, count, origin, direction, dist, false);

    // From each origin towards the light, as shading casts its shadow ray.
    Vector4 toLight[4];
    for (int k = 0; k < 4; ++k) {
        Vector4 l = light - origin[k];
        dist[k] = Length3(l);
        Normalize3(l, l);
        toLight[k] = l;
    }
    CheckOcclusion(scene, lists, count, origin, toLight, dist, true);
}

}  // namespace lumbox::fuzz
