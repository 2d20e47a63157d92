#pragma once

#include "math/hot_clones.h"
#include "math/operations.h"
#include "math/vector.h"
#include "render/scene_mesh.h"
#include "scene/light.h"
#include "scene/object_list.h"
#include "scene/scene.h"

namespace lumbox {

// The colour seen along one ray through the room over the global lists as
// they are now (GlobalScene), from g_camera's eye: the nearest hit, lit by the
// point light with one shadow ray, or the background. origin is a point
// (w = 1), direction of unit length; the result is linear and unclamped. The
// global lists must be built.
Vector3 ShadeRay(const Vector4& origin, const Vector4& direction);

// The same through scene, lit as seen from eye.
LUMBOX_FORCE_INLINE Vector3 ShadeRay(const Scene& scene, const Vector3& eye, const Vector4& origin,
                                     const Vector4& direction);

// The nearest object of the lists a ray meets at distance; object is null
// when it meets none, and distance is then the far limit.
struct SurfaceHit {
    const SceneObject* object;
    Vector4 normal, point;
    float distance;
};

// The lists are asked in their order, so at equal distances the earlier
// list keeps the hit; hits at the scene's far limit or beyond count as none.
LUMBOX_FORCE_INLINE SurfaceHit NearestHit(const Scene& scene, const PreparedRay& ray) {
    SurfaceHit hit{nullptr, {}, {}, scene.farLimit};
    const SceneLists& lists = scene.lists;
    for (int i = 0; i < lists.Count(); ++i)
        hit.distance = lists[i].FindNearest(hit.distance, hit.normal, hit.point, hit.object, ray);
    return hit;
}

// From a point towards the lamp: the unit direction and the distance.
struct LightRay {
    Vector4 direction;
    float distance;
};

LUMBOX_FORCE_INLINE LightRay TowardLight(const Light& lamp, const Vector4& point) {
    LightRay light{lamp.position - point, 0.0f};
    light.distance = Length3(light.direction);
    Normalize3(light.direction, light.direction);
    return light;
}

// The light ray from shadow_from: the one from p where the two are one point.
LUMBOX_FORCE_INLINE LightRay ShadowRay(const Light& lamp, const Vector4& p, const Vector4& shadow_from,
                                       const LightRay& from_p) {
    if (shadow_from.x == p.x && shadow_from.y == p.y && shadow_from.z == p.z) return from_p;
    return TowardLight(lamp, shadow_from);
}

// Whether any list, or the mesh, blocks the light ray from point.
LUMBOX_FORCE_INLINE bool InShadow(const Scene& scene, const Vector4& point, const LightRay& light) {
    const PreparedRay shadow(point, light.direction);
    const SceneLists& lists = scene.lists;
    for (int i = 0; i < lists.Count(); ++i)
        if (lists[i].IsOccluded(light.distance, shadow)) return true;
    if (!scene.mesh) return false;
    // The stretch as ObjectList::IsOccluded forms it.
    const double lower = light.distance * ObjectList::kOcclusionNear;
    const double upper = light.distance * ObjectList::kOcclusionFar;
    return IsOccludedByMesh(*scene.mesh, lower, upper, shadow);
}

// The colour of a surface point p with unit normal n and material m, lit by
// the scene's light as seen from eye, with one shadow ray from
// shadow_from(), a point (p itself but for smooth mesh faces, see
// ShadowOrigin). shadow_from is called only where the shadow ray is cast, so
// a point that faces away from the light costs no lift.
template <class ShadowFrom>
LUMBOX_FORCE_INLINE Vector3 LitPoint(const Scene& scene, const Vector3& eye, const Vector4& p, const Vector4& n,
                                     const Material& m, ShadowFrom&& shadow_from) {
    // Unit vectors towards the light, towards the eye, and half-way between.
    const LightRay light = TowardLight(scene.light, p);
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
    if (!(NdotL > 0.0f)) {
        NdotL = 0.0f;
    } else {
        const Vector4 from = shadow_from();
        if (InShadow(scene, from, ShadowRay(scene.light, p, from, light))) NdotL = 0.0f;
    }

    const Vector3 c = ShadeMaterial(m, NdotL, NdotH);
    const Xyz<float> lit = LitOf<float>({c.x, c.y, c.z}, scene.light, d, l.y);
    return {lit.x, lit.y, lit.z};
}

// The lists first, then the mesh for a nearer hit: at equal distances the
// lists keep it.
LUMBOX_FORCE_INLINE Vector3 ShadeRay(const Scene& scene, const Vector3& eye, const Vector4& origin,
                                     const Vector4& direction) {
    const PreparedRay ray(origin, direction);
    const SurfaceHit hit = NearestHit(scene, ray);
    if (scene.mesh) {
        const SceneMesh& mesh = *scene.mesh;
        MeshHit face;
        if (FindNearestOnMesh(mesh, hit.distance, face, ray) < hit.distance) {
            const Material& m = mesh.mesh.materials[std::size_t(mesh.mesh.faces[std::size_t(face.face)].material)];
            const Vector4 n = ShadingNormal(mesh.mesh, face, direction);
            return LitPoint(scene, eye, face.point, n, m,
                            [&]() LUMBOX_FORCE_INLINE_LAMBDA { return ShadowOrigin(mesh.mesh, face, n); });
        }
    }
    if (!hit.object) return scene.background;
    return LitPoint(scene, eye, hit.point, hit.normal, hit.object->m_material,
                    [&]() LUMBOX_FORCE_INLINE_LAMBDA { return hit.point; });
}

}  // namespace lumbox
