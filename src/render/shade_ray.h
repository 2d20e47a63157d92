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

// The lamp's centre, about 0.001 above its triangles, and its colour.
constexpr Vector4 kLightPosition(278.0f, 548.8f, 279.5f, 1.0f);
constexpr Vector3 kLightColour(10.0f, 9.0f, 5.0f);
constexpr float kFarLimit = 10000.0f;  // hits at this distance or beyond are ignored
constexpr float kDistanceCap = 1.5f;   // of the factor 500000 / (10000 + distance to the light)
constexpr float kHeightBias = 0.1f;    // added to the light direction's height, capped at 1

// ShadeRay's last steps, for one colour in float or four in float lanes: the
// material's colour times the light's, times the distance factor (capped),
// times the light direction's height plus the bias (capped at 1), in that
// order. distance is the distance to the light and ly the height of the unit
// direction towards it.
template <class F>
LUMBOX_FORCE_INLINE Xyz<F> LitOf(const Xyz<F>& colour, const Vector3& lightColour, const F& distance, const F& ly,
                                 float distanceCap, float heightBias) {
    F a = Narrow(500000.0 / (10000.0 + Widen(distance)));
    a = a > distanceCap ? Fill<F>(distanceCap) : a;
    F h = ly + heightBias;
    h = h > 1.0f ? Fill<F>(1.0f) : h;
    return {((colour.x * lightColour.x) * a) * h, ((colour.y * lightColour.y) * a) * h,
            ((colour.z * lightColour.z) * a) * h};
}

// The nearest surface a ray meets; object is null when it meets none.
struct SurfaceHit {
    const SceneObject* object;
    Vector4 normal, point;
};

// The lists are asked in their order, so at equal distances the earlier
// list keeps the hit.
LUMBOX_FORCE_INLINE SurfaceHit NearestHit(const SceneLists& scene, const PreparedRay& ray) {
    SurfaceHit hit{nullptr, {}, {}};
    float t = kFarLimit;
    for (const ObjectList* list : scene.lists) t = list->FindNearest(t, hit.normal, hit.point, hit.object, ray);
    return hit;
}

// From a point towards the lamp: the unit direction and the distance.
struct LightRay {
    Vector4 direction;
    float distance;
};

LUMBOX_FORCE_INLINE LightRay TowardLight(const Vector4& point) {
    LightRay light{kLightPosition - point, 0.0f};
    light.distance = Length3(light.direction);
    Normalize3(light.direction, light.direction);
    return light;
}

// Whether any list blocks the light ray from point.
LUMBOX_FORCE_INLINE bool InShadow(const SceneLists& scene, const Vector4& point, const LightRay& light) {
    const PreparedRay shadow(point, light.direction);
    for (const ObjectList* list : scene.lists)
        if (list->IsOccluded(light.distance, shadow)) return true;
    return false;
}

LUMBOX_FORCE_INLINE Vector3 ShadeRay(const SceneLists& scene, const Vector3& eye, const Vector4& origin,
                                     const Vector4& direction) {
    const SurfaceHit hit = NearestHit(scene, PreparedRay(origin, direction));
    if (!hit.object) return g_background;
    const Vector4& n = hit.normal;
    const Vector4& p = hit.point;

    // Unit vectors towards the light, towards the eye, and half-way between.
    const LightRay light = TowardLight(p);
    const Vector4& l = light.direction;
    const float d = light.distance;
    Vector3 dir = eye - p;
    Normalize3(dir, dir);
    Vector3 H = dir + Vector3(l.x, l.y, l.z);
    Normalize3(H, H);

    float NdotL = Dot3(l, n);
    float NdotH = Dot3(H, n);
    if (NdotH < 0.0f) NdotH = 0.0f;

    // Shadow: only the diffuse term depends on the light reaching the point.
    if (!(NdotL > 0.0f) || InShadow(scene, p, light)) NdotL = 0.0f;

    const Vector3 c = hit.object->Shade(NdotL, NdotH);
    const Xyz<float> lit = LitOf<float>({c.x, c.y, c.z}, kLightColour, d, l.y, kDistanceCap, kHeightBias);
    return {lit.x, lit.y, lit.z};
}

}  // namespace lumbox
