#pragma once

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

}  // namespace lumbox
