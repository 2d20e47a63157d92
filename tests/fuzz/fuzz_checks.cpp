#include "fuzz_checks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "math/operations.h"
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

bool CheckedIsOccluded(const ObjectList& list, float dist, const Vector4& origin,
                       const Vector4& direction) {
    const bool occluded = list.IsOccluded(dist, origin, direction);
    if (IsUnit(direction)) {
        // The bounds stay in double; the upper factor is the float nearest 0.99.
        const double lower = dist * 0.001;
        const double upper = dist * double(0.99f);
        bool expected = false;
        for (std::int32_t i = 0; i < list.m_count && !expected; ++i) {
            Vector4 n, p;
            const float d = Intersect(*list.m_objects[i], n, p, origin, direction);
            expected = d >= lower && d < upper;
        }
        Require(occluded == expected, "IsOccluded disagrees with the objects' Intersect");
    }
    return occluded;
}

}  // namespace lumbox::fuzz
