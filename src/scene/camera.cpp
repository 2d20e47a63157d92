#include "scene/camera.h"

#include "math/operations.h"

namespace lumbox {

Camera g_camera;

void Camera::Update() {
    MakeLookAt(m_view, m_eye, m_lookAt, m_up);
    MakePerspective(m_proj, m_fov, m_aspect, m_near, m_far);
    Multiply(m_viewProj, m_view, m_proj);
    Inverse(m_invViewProj, nullptr, m_viewProj);
}

}  // namespace lumbox
