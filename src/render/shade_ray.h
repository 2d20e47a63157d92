#pragma once

#include "math/hot_clones.h"
#include "math/operations.h"
#include "math/vector.h"
#include "scene/builtin_scene.h"
#include "scene/object_list.h"

namespace lumbox {

// Colour of a ray that hits nothing: (0.25, 0.4, 0.5).
inline constexpr Vector3 g_background(0.25f, 0.4f, 0.5f);

// The colour seen along one ray through the built-in scene as it is now, from
// g_camera's eye: the nearest hit, lit by the point light with one shadow ray,
// or g_background. origin is a point (w = 1), direction of unit length; the
// result is linear and unclamped. The scene must be built.
Vector3 ShadeRay(const Vector4& origin, const Vector4& direction);

// The same for the given lists, lit as seen from eye.
LUMBOX_FORCE_INLINE Vector3 ShadeRay(const SceneLists& scene, const Vector3& eye, const Vector4& origin,
                                     const Vector4& direction);

namespace shade_detail {

// The lamp's centre, about 0.001 above its triangles.
constexpr Vector4 light_pos(278.0f, 548.8f, 279.5f, 1.0f);
constexpr Vector3 light_color(10.0f, 9.0f, 5.0f);
constexpr float kFarLimit = 10000.0f;  // hits at this distance or beyond are ignored
constexpr float kDistanceCap = 1.5f;
constexpr float kHeightBias = 0.1f;

}  // namespace shade_detail

LUMBOX_FORCE_INLINE Vector3 ShadeRay(const SceneLists& scene, const Vector3& eye, const Vector4& origin,
                                     const Vector4& direction) {
    using namespace shade_detail;
    // Nearest hit over all lists.
    float t = kFarLimit;
    const SceneObject* pObj = nullptr;
    Vector4 n, p;
    const PreparedRay ray(origin, direction);
    for (const ObjectList* list : scene.lists) t = list->FindNearest(t, n, p, pObj, ray);
    if (!pObj) return g_background;

    // Unit vectors towards the light, towards the eye, and half-way between.
    Vector4 l = light_pos - p;
    const float d = Length3(l);
    Normalize3(l, l);
    Vector3 dir = eye - p;
    Normalize3(dir, dir);
    Vector3 H = dir + Vector3(l.x, l.y, l.z);
    Normalize3(H, H);

    float NdotL = Dot3(l, n);
    float NdotH = Dot3(H, n);
    if (NdotH < 0.0f) NdotH = 0.0f;

    // Shadow: only the diffuse term depends on the light reaching the point.
    if (NdotL > 0.0f) {
        const PreparedRay shadow(p, l);
        for (const ObjectList* list : scene.lists) {
            if (list->IsOccluded(d, shadow)) {
                NdotL = 0.0f;
                break;
            }
        }
    } else {
        NdotL = 0.0f;
    }

    Vector3 colour = pObj->Shade(NdotL, NdotH);
    colour = {colour.x * light_color.x, colour.y * light_color.y, colour.z * light_color.z};

    float a = float(500000.0 / (10000.0 + d));
    if (a > kDistanceCap) a = kDistanceCap;
    colour *= a;

    float h = l.y + kHeightBias;
    if (h > 1.0f) h = 1.0f;
    colour *= h;
    return colour;
}

}  // namespace lumbox
