#pragma once

#include <optional>
#include <string>

#include "math/matrix.h"
#include "math/vector.h"

namespace lumbox {

// The viewing settings and the four matrices derived from them. The setters
// only store; the matrices follow the settings after Update.
class Camera {
public:
    Matrix4 m_view;         // world to view space
    Matrix4 m_proj;         // view to clip space
    Matrix4 m_viewProj;     // m_view * m_proj
    Matrix4 m_invViewProj;  // clip back to world space
    Vector3 m_eye;
    Vector3 m_lookAt;
    Vector3 m_up;  // need be neither unit nor perpendicular to the view direction
    float m_fov;   // vertical, radians
    float m_aspect;
    float m_near;
    float m_far;

    // Leaves every field as static storage has it: g_camera reads all zero
    // until it is set up.
    Camera() {}

    void SetEye(const Vector3& eye) { m_eye = eye; }
    void SetLookAt(const Vector3& at) { m_lookAt = at; }
    void SetUp(const Vector3& up) { m_up = up; }
    void SetFov(float fov) { m_fov = fov; }
    void SetAspect(float aspect) { m_aspect = aspect; }
    void SetNear(float zn) { m_near = zn; }
    void SetFar(float zf) { m_far = zf; }

    // Recomputes the matrices. When the view-projection cannot be inverted the
    // previous inverse stays, silently.
    void Update();

    Vector3 GetEye() const { return m_eye; }
    const Matrix4& GetInvViewProj() const { return m_invViewProj; }
};

extern Camera g_camera;

// The field of view lies strictly between these, in degrees.
inline constexpr float kFovAboveDegrees = 0;
inline constexpr float kFovBelowDegrees = 180;

// A camera as a user gives it: points and directions in world units, the
// vertical field of view in degrees. The aspect comes from the picture.
struct CameraSettings {
    Vector3 eye;
    Vector3 lookAt;
    Vector3 up;  // need be neither unit nor perpendicular to the view direction
    float fovDegrees;
    float zNear;  // distances of the two planes through which each ray is formed
    float zFar;
};

// fov degrees in radians: converted in double and rounded once, so 45 gives
// pi/4 rounded to float.
float FovRadians(float degrees);

// A camera, or why settings give none.
struct CameraOrError {
    std::optional<Camera> camera;
    std::string error;  // lowercase, without a closing period; empty with a camera
};

// The camera of settings for a width x height picture, its aspect
// width / height rounded once to float and its matrices updated. Refused,
// with the reason: a number that is not finite, a field of view outside
// (kFovAboveDegrees, kFovBelowDegrees), planes not at 0 < near < far, the eye
// on the look-at point, up zero or parallel to the view direction, a size
// that is not positive, and any settings whose matrices are not finite or
// whose view-projection has no finite inverse.
CameraOrError MakeCamera(const CameraSettings& settings, int width, int height);

}  // namespace lumbox
