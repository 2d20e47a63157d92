#pragma once

#include "math/matrix.h"
#include "render/packet_scene.h"
#include "render/packet_trace.h"

namespace lumbox::packet {

// The colour of every pixel centre of the rectangle [x0, x1) x [y0, y1) of a
// width x height picture, as float r, g, b row by row, traced in blocks of
// 8 x 8 pixels. No allocation.
void TraceRect(const PacketScene& s, const Matrix4& m, const Lighting& g, int width, int height, int x0, int y0,
               int x1, int y1, float* rgb);

}  // namespace lumbox::packet
