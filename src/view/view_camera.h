#pragma once

#include <string>

#include "math/vector.h"
#include "scene/camera.h"
#include "scene/scene.h"

namespace lumbox::view {

// Every motion below keeps a camera that MakeCamera takes one it takes: the
// eye off the look-at point, up off the view direction, the field of view and
// the planes as they were.

// Whether a and b are the same camera, number for number.
bool SameCamera(const CameraSettings& a, const CameraSettings& b);

// The length of the scene's bounding box diagonal: the unit of every motion,
// so a step moves the same share of any scene. The room's box is its
// records'; a loaded scene's its mesh's bounds, twice their FramingRadius, so
// that a model of one point still has a size to move by.
float SceneSize(const Scene& scene);

// Why the window cannot start on scene's own camera (MakeCamera refuses it
// with the scene's planes), or empty when it can. The loaders give only
// cameras it takes; this keeps a file that slipped through from ending the
// render thread.
std::string CameraRefusal(const Scene& scene);

// Rotates the eye about the look-at point: yaw about up, pitch about the
// camera's right axis, both in radians; the pitch stops short of up.
CameraSettings Orbit(const CameraSettings& c, double yaw, double pitch);
// Turns the view direction about the eye (the look-at point moves).
CameraSettings Turn(const CameraSettings& c, double yaw, double pitch);
// Moves eye and look-at point together by right and up shares of the eye's
// distance to the look-at point.
CameraSettings Pan(const CameraSettings& c, double right, double up);
// Moves the eye towards the look-at point by a share of their distance
// (negative: away); it never comes nearer than a thousandth of sceneSize
// (SceneSize), so it never reaches it.
CameraSettings Dolly(const CameraSettings& c, double share, double sceneSize);
// Moves eye and look-at point together by world distances along the view
// direction, the right axis and up.
CameraSettings Fly(const CameraSettings& c, double forward, double right, double up);

// The numbers as lumbox-render's camera options take them: "x,y,z", each the
// shortest decimal that reads back as the same float.
std::string FloatText(float v);
std::string VectorText(const Vector3& v);

}  // namespace lumbox::view
