#pragma once

#include <cmath>

#include "render/view.h"
#include "scene/camera.h"

namespace testing_camera {

// The room's camera for a width x height picture, made here from its settings
// rather than by BuiltinCamera: eye (278, 273, -800) looking at (278, 273, 0)
// with y up, 45 degrees of vertical field of view, near 0.01, far 100, aspect
// width / height rounded once to float.
inline lumbox::Camera RoomCamera(int width, int height) {
    lumbox::Camera c;
    c.m_invViewProj = {};
    c.SetEye({278, 273, -800});
    c.SetLookAt({278, 273, 0});
    c.SetUp({0, 1, 0});
    c.SetFov(float(std::acos(-1.0) / 4));
    c.SetAspect(float(double(width) / double(height)));
    c.SetNear(0.01f);
    c.SetFar(100);
    c.Update();
    return c;
}

inline lumbox::View RoomView(int width, int height) { return lumbox::ViewOf(RoomCamera(width, height)); }

// The centre of pixel index of count along one axis, (index + 1/2) / count
// rounded once to float, as pictures place their one sample.
inline float Centre(int index, int count) { return float((index + 0.5) / count); }

}  // namespace testing_camera
