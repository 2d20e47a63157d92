#include "scene/framing.h"

#include <algorithm>
#include <cmath>

namespace lumbox {
namespace {

double Distance(const Vector3& a, const Vector3& b) {
    const double x = double(a.x) - b.x, y = double(a.y) - b.y, z = double(a.z) - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

}  // namespace

Bounds MeshBounds(const Mesh& mesh) {
    Bounds b{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0, true};
    for (const MeshFace& face : mesh.faces)
        for (const std::int32_t index : face.position) {
            const Vector3& p = mesh.positions[std::size_t(index)];
            if (b.empty) {
                b.min = b.max = p;
                b.empty = false;
                continue;
            }
            b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
            b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
        }
    b.centre = {float((double(b.min.x) + b.max.x) / 2), float((double(b.min.y) + b.max.y) / 2),
                float((double(b.min.z) + b.max.z) / 2)};
    b.radius = float(Distance(b.min, b.max) / 2);
    return b;
}

float FramingRadius(const Bounds& bounds) {
    const double largest = std::max({1.0, std::fabs(double(bounds.centre.x)), std::fabs(double(bounds.centre.y)),
                                     std::fabs(double(bounds.centre.z))});
    return float(std::max(double(bounds.radius), 1e-6 * largest));
}

ClipPlanes PlanesFor(const Bounds& bounds, const Vector3& eye) {
    const double radius = FramingRadius(bounds);
    const double far = Distance(eye, bounds.centre) + radius;
    const double zNear = radius / 1000;
    return {float(zNear), float(std::max(far, 2 * zNear)), float(10 * std::max(far, 2 * zNear))};
}

CameraSettings FrameBounds(const Bounds& bounds) {
    const double radius = FramingRadius(bounds);
    const double halfFov = double(kFramingFovDegrees) / 2 * 3.14159265358979323846 / 180;
    const double distance = radius / std::sin(halfFov);
    CameraSettings s;
    // Rounded away from the centre, so that the sphere never overflows the view.
    float z = float(bounds.centre.z + distance);
    while (double(z) - bounds.centre.z < distance) z = std::nextafter(z, HUGE_VALF);
    s.eye = {bounds.centre.x, bounds.centre.y, z};
    s.lookAt = bounds.centre;
    s.up = {0, 1, 0};
    s.fovDegrees = kFramingFovDegrees;
    const ClipPlanes planes = PlanesFor(bounds, s.eye);
    s.zNear = planes.zNear;
    s.zFar = planes.zFar;
    return s;
}

Vector3 DefaultLightPosition(const Bounds& bounds, const CameraSettings& camera) {
    const double radius = FramingRadius(bounds);
    const double ux = camera.up.x, uy = camera.up.y, uz = camera.up.z;
    double length = std::sqrt(ux * ux + uy * uy + uz * uz);
    if (!(length > 0)) length = 1;
    return {float(camera.eye.x + ux / length * radius), float(camera.eye.y + uy / length * radius),
            float(camera.eye.z + uz / length * radius)};
}

}  // namespace lumbox
