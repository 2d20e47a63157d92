#include "render/shade_ray.h"

#include "math/hot_clones.h"
#include "math/operations.h"
#include "scene/builtin_scene.h"
#include "scene/camera.h"
#include "scene/object_list.h"

namespace lumbox {

const Vector3 g_background(0.25f, 0.4f, 0.5f);

namespace {

// The lamp's centre, about 0.001 above its triangles.
constexpr Vector4 light_pos(278.0f, 548.8f, 279.5f, 1.0f);
constexpr Vector3 light_color(10.0f, 9.0f, 5.0f);
constexpr float kFarLimit = 10000.0f;  // hits at this distance or beyond are ignored
constexpr float kDistanceCap = 1.5f;
constexpr float kHeightBias = 0.1f;

// The lists in the order both queries ask them: at equal distances the
// earlier list keeps the hit.
ObjectList* const* const kQueryOrder[] = {&g_sphere1List, &g_sphere2List, &g_boxList,
                                          &g_shortBlockList, &g_tallBlockList};

}  // namespace

namespace {

LUMBOX_HOT_CLONES Vector3 ShadeRayFast(const Vector4& origin, const Vector4& direction) {
    // Nearest hit over all lists.
    float t = kFarLimit;
    const SceneObject* pObj = nullptr;
    Vector4 n, p;
    const PreparedRay ray(origin, direction);
    for (ObjectList* const* list : kQueryOrder) t = (*list)->FindNearest(t, n, p, pObj, ray);
    if (!pObj) return g_background;

    // Unit vectors towards the light, towards the eye, and half-way between.
    Vector4 l = light_pos - p;
    const float d = Length3(l);
    Normalize3(l, l);
    Vector3 dir = g_camera.GetEye() - p;
    Normalize3(dir, dir);
    Vector3 H = dir + Vector3(l.x, l.y, l.z);
    Normalize3(H, H);

    float NdotL = Dot3(l, n);
    float NdotH = Dot3(H, n);
    if (NdotH < 0.0f) NdotH = 0.0f;

    // Shadow: only the diffuse term depends on the light reaching the point.
    if (NdotL > 0.0f) {
        const PreparedRay shadow(p, l);
        for (ObjectList* const* list : kQueryOrder) {
            if ((*list)->IsOccluded(d, shadow)) {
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

}  // namespace

Vector3 ShadeRay(const Vector4& origin, const Vector4& direction) { return ShadeRayFast(origin, direction); }

}  // namespace lumbox
