#include "view/view_camera.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "render/scene_mesh.h"
#include "scene/builtin_scene.h"
#include "scene/framing.h"

namespace lumbox::view {
namespace {

struct D3 {
    double x, y, z;
};

D3 Wide(const Vector3& v) { return {v.x, v.y, v.z}; }
Vector3 Narrow(const D3& v) { return {float(v.x), float(v.y), float(v.z)}; }
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(D3 a) { return std::sqrt(Dot(a, a)); }
D3 Unit(D3 a) { return a * (1.0 / Length(a)); }

// v rotated by angle about the unit axis (Rodrigues).
D3 Rotate(D3 v, D3 axis, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return v * c + Cross(axis, v) * s + axis * (Dot(axis, v) * (1 - c));
}

// The camera's unit axes: forward (eye to look-at), right, and true up.
struct Axes {
    D3 forward, right, up;
};

Axes AxesOf(const CameraSettings& c) {
    const D3 forward = Unit(Wide(c.lookAt) - Wide(c.eye));
    const D3 right = Unit(Cross(forward, Wide(c.up)));
    return {forward, right, Cross(right, forward)};
}

// How close the view direction may come to up: about 0.6 degrees.
constexpr double kMaxUpCosine = 0.99995;

// offset (from a centre) turned by pitch about the camera's right axis, then
// by yaw about up. A pitch that would bring it nearer up than kMaxUpCosine is
// left out, so up never lies along the view direction.
D3 YawPitch(D3 offset, const CameraSettings& c, double yaw, double pitch) {
    const D3 up = Unit(Wide(c.up));
    D3 turned = Rotate(offset, AxesOf(c).right, pitch);
    const double before = std::abs(Dot(Unit(offset), up)), after = std::abs(Dot(Unit(turned), up));
    if (after > kMaxUpCosine && after > before) turned = offset;
    return Rotate(turned, up, yaw);
}

}  // namespace

bool SameCamera(const CameraSettings& a, const CameraSettings& b) {
    const auto same = [](const Vector3& u, const Vector3& v) { return u.x == v.x && u.y == v.y && u.z == v.z; };
    return same(a.eye, b.eye) && same(a.lookAt, b.lookAt) && same(a.up, b.up) && a.fovDegrees == b.fovDegrees &&
           a.zNear == b.zNear && a.zFar == b.zFar;
}

float SceneSize(const Scene& scene) {
    if (scene.mesh) return float(2.0 * FramingRadius(scene.mesh->bounds));
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const ObjectRecord& r : g_boxRecords)
        for (const auto& v : r.vertices)
            for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], v[i]), hi[i] = std::max(hi[i], v[i]);
    return float(Length({double(hi[0]) - lo[0], double(hi[1]) - lo[1], double(hi[2]) - lo[2]}));
}

std::string CameraRefusal(const Scene& scene) {
    const CameraOrError made = MakeCamera(WithScenePlanes(scene.camera, scene), 1, 1);
    return made.camera ? std::string() : "its camera is refused: " + made.error;
}

CameraSettings Orbit(const CameraSettings& c, double yaw, double pitch) {
    CameraSettings out = c;
    const D3 centre = Wide(c.lookAt);
    out.eye = Narrow(centre + YawPitch(Wide(c.eye) - centre, c, -yaw, -pitch));
    return out;
}

CameraSettings Turn(const CameraSettings& c, double yaw, double pitch) {
    CameraSettings out = c;
    const D3 eye = Wide(c.eye);
    out.lookAt = Narrow(eye + YawPitch(Wide(c.lookAt) - eye, c, yaw, pitch));
    return out;
}

CameraSettings Pan(const CameraSettings& c, double right, double up) {
    const Axes a = AxesOf(c);
    const double distance = Length(Wide(c.lookAt) - Wide(c.eye));
    const D3 step = a.right * (right * distance) + a.up * (up * distance);
    CameraSettings out = c;
    out.eye = Narrow(Wide(c.eye) + step);
    out.lookAt = Narrow(Wide(c.lookAt) + step);
    return out;
}

CameraSettings Dolly(const CameraSettings& c, double share, double sceneSize) {
    const D3 at = Wide(c.lookAt), offset = Wide(c.eye) - at;
    // Never nearer than a thousandth of the scene, so the eye stays off the point.
    const double least = sceneSize * 1e-3;
    const double distance = std::max(Length(offset) * (1 - std::min(share, 0.9)), least);
    CameraSettings out = c;
    out.eye = Narrow(at + Unit(offset) * distance);
    return out;
}

CameraSettings Fly(const CameraSettings& c, double forward, double right, double up) {
    const Axes a = AxesOf(c);
    const D3 step = a.forward * forward + a.right * right + Unit(Wide(c.up)) * up;
    CameraSettings out = c;
    out.eye = Narrow(Wide(c.eye) + step);
    out.lookAt = Narrow(Wide(c.lookAt) + step);
    return out;
}

std::string FloatText(float v) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, v);
    return std::string(text, result.ptr);
}

std::string VectorText(const Vector3& v) { return FloatText(v.x) + "," + FloatText(v.y) + "," + FloatText(v.z); }

}  // namespace lumbox::view
