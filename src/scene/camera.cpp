#include "scene/camera.h"

#include <cmath>

#include "math/operations.h"

namespace lumbox {

Camera g_camera;

void Camera::Update() {
    MakeLookAt(m_view, m_eye, m_lookAt, m_up);
    MakePerspective(m_proj, m_fov, m_aspect, m_near, m_far);
    Multiply(m_viewProj, m_view, m_proj);
    Inverse(m_invViewProj, nullptr, m_viewProj);
}

float FovRadians(float degrees) { return float(double(degrees) * 3.14159265358979323846 / 180.0); }

namespace {

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool Finite(const Matrix4& m) {
    for (const auto& row : m.m)
        for (const float v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

// What is wrong with settings before any matrix is formed, or null.
const char* SettingsFault(const CameraSettings& s) {
    if (!Finite(s.eye)) return "the eye is not a finite point";
    if (!Finite(s.lookAt)) return "the look-at point is not a finite point";
    if (!Finite(s.up)) return "up is not a finite direction";
    if (!(s.fovDegrees > kFovAboveDegrees && s.fovDegrees < kFovBelowDegrees))
        return "the field of view must lie between 0 and 180 degrees, both excluded";
    if (!(std::isfinite(s.zFar) && s.zNear > 0 && s.zNear < s.zFar))
        return "the near and far planes must lie at 0 < near < far";
    // In double from the floats, as the look-at matrix forms them.
    const double d[3] = {double(s.lookAt.x) - s.eye.x, double(s.lookAt.y) - s.eye.y, double(s.lookAt.z) - s.eye.z};
    if (d[0] == 0 && d[1] == 0 && d[2] == 0) return "the eye lies on the look-at point";
    if (s.up.x == 0 && s.up.y == 0 && s.up.z == 0) return "up is the zero vector";
    const double u[3] = {s.up.x, s.up.y, s.up.z};
    const double cross[3] = {u[1] * d[2] - u[2] * d[1], u[2] * d[0] - u[0] * d[2], u[0] * d[1] - u[1] * d[0]};
    if (cross[0] == 0 && cross[1] == 0 && cross[2] == 0) return "up is parallel to the view direction";
    return nullptr;
}

}  // namespace

CameraOrError MakeCamera(const CameraSettings& s, int width, int height) {
    if (width < 1 || height < 1) return {std::nullopt, "the picture has no pixels"};
    if (const char* fault = SettingsFault(s)) return {std::nullopt, fault};
    Camera camera;
    camera.m_invViewProj = {};  // what Update keeps when it fails to invert
    camera.SetEye(s.eye);
    camera.SetLookAt(s.lookAt);
    camera.SetUp(s.up);
    camera.SetFov(FovRadians(s.fovDegrees));
    camera.SetAspect(float(double(width) / height));
    camera.SetNear(s.zNear);
    camera.SetFar(s.zFar);
    camera.Update();
    // Update does not say whether it inverted; asking again costs nothing
    // beside a picture.
    Matrix4 inverse;
    if (!Finite(camera.m_view) || !Finite(camera.m_viewProj) || !Inverse(inverse, nullptr, camera.m_viewProj) ||
        !Finite(inverse))
        return {std::nullopt, "the view cannot be inverted: the eye too near the look-at point, up too near "
                              "the view direction, or a number too large or too small"};
    return {camera, {}};
}

}  // namespace lumbox
