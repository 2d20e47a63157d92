#pragma once

#include "math/vector.h"
#include "scene/camera.h"
#include "scene/mesh.h"

namespace lumbox {

// The box around every corner of a mesh's faces (vertices no face uses do not
// count), and the sphere around that box.
struct Bounds {
    Vector3 min, max;
    Vector3 centre;
    float radius;  // half the box's diagonal; 0 for a single point
    bool empty;    // no faces: the box is the origin
};

Bounds MeshBounds(const Mesh& mesh);

// The radius framing works with: never 0, so that a mesh that is one point
// still gets a camera, and never below a millionth of the centre's largest
// coordinate, where float positions stop telling points apart.
float FramingRadius(const Bounds& bounds);

// Where rays are formed and how far they look, from the bounds as seen from
// an eye. zNear is a thousandth of the radius, so the camera may come that
// close to a surface before it is clipped, whatever the model's size; zFar
// lies at the far side of the bounding sphere; the far limit, beyond which
// nothing is hit, ten times as far as that side, so that the viewer can back
// away from the model.
struct ClipPlanes {
    float zNear;
    float zFar;
    float farLimit;
};

ClipPlanes PlanesFor(const Bounds& bounds, const Vector3& eye);

// The field of view of a framing camera, vertical, in degrees.
inline constexpr float kFramingFovDegrees = 45;

// For a file without a camera: looking at the centre from the +z side, up
// +y, from as far as makes the bounding sphere just fit the vertical field of
// view (distance = radius / sin(fov / 2), the eye rounded outwards); its
// planes by PlanesFor.
CameraSettings FrameBounds(const Bounds& bounds);

// For a file without a light: at the eye raised by the framing radius along
// the camera's up, so that shadows fall below and behind what they hit.
Vector3 DefaultLightPosition(const Bounds& bounds, const CameraSettings& camera);

}  // namespace lumbox
