#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "math/vector.h"

namespace lumbox {

// Splits a polygon into triangles, each given as three positions in the
// polygon's corner list, in the polygon's winding. corners index positions;
// every index must lie within it. A triangle gives itself; a quad is cut
// along its shorter diagonal, between corners 0 and 2 when that one is
// strictly shorter, else between 1 and 3; a larger polygon is cut by ear
// clipping in the plane its Newell normal is largest across, and what is left
// when no ear can be found (a degenerate or self-crossing polygon) becomes a
// fan from its first remaining corner. n corners always give n - 2 triangles.
// Computed in double throughout, so the cut depends only on the positions.
void Triangulate(const std::vector<Vector3>& positions, const std::int32_t* corners, std::size_t count,
                 std::vector<std::array<std::uint32_t, 3>>& triangles);

}  // namespace lumbox
