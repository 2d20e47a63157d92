#include <gtest/gtest.h>

#include <cmath>

#include "scene/load/triangulate.h"

namespace lumbox {
namespace {

double Area2(const Vector3& a, const Vector3& b, const Vector3& c) {
    // Twice the signed area in the z = 0 plane.
    return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}

// A polygon's triangles cover it exactly once when they keep its winding and
// their areas add up to its own: a triangle outside a concave corner would
// add area of the wrong sign or too much.
TEST(Triangulate, ConcaveAndConvexPolygonsAreCoveredOnce) {
    const std::vector<std::vector<Vector3>> polygons = {
        {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {2, 2, 0}, {0, 2, 0}},                          // convex
        {{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}},               // an L
        {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {2, 1, 0}, {0, 4, 0}},                          // an arrow head
        {{0, 0, 0}, {0, 2, 0}, {2, 2, 0}, {2, 1, 0}, {1, 1, 0}, {1, 0.5f, 0}, {2, 0, 0}}, // clockwise, concave
    };
    for (const auto& polygon : polygons) {
        std::vector<std::int32_t> corners;
        for (std::size_t i = 0; i < polygon.size(); ++i) corners.push_back(std::int32_t(i));
        double area = 0;
        for (std::size_t i = 0; i < polygon.size(); ++i)
            area += Area2({0, 0, 0}, polygon[i], polygon[(i + 1) % polygon.size()]);
        std::vector<std::array<std::uint32_t, 3>> triangles;
        Triangulate(polygon, corners.data(), corners.size(), triangles);
        ASSERT_EQ(triangles.size(), polygon.size() - 2);
        double sum = 0;
        for (const auto& t : triangles) {
            const double a = Area2(polygon[t[0]], polygon[t[1]], polygon[t[2]]);
            EXPECT_GT(a * area, 0) << "a triangle against the polygon's winding";
            sum += a;
        }
        EXPECT_NEAR(sum, area, 1e-9);
    }
}

// Polygons with no area, repeated corners or NaN still give n - 2 triangles,
// each of the polygon's corners.
TEST(Triangulate, DegeneratePolygonsFallBackToAFan) {
    const float nan = std::nanf("");
    const std::vector<std::vector<Vector3>> polygons = {
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{0, 0, 0}, {1, 0, 0}, {nan, 1, 0}, {0, 1, 0}, {0, 0.5f, 0}},
        {{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}, {1, 3, 0}},  // crosses itself
    };
    for (const auto& polygon : polygons) {
        std::vector<std::int32_t> corners;
        for (std::size_t i = 0; i < polygon.size(); ++i) corners.push_back(std::int32_t(i));
        std::vector<std::array<std::uint32_t, 3>> triangles;
        Triangulate(polygon, corners.data(), corners.size(), triangles);
        ASSERT_EQ(triangles.size(), polygon.size() - 2);
        for (const auto& t : triangles)
            for (const std::uint32_t k : t) EXPECT_LT(k, polygon.size());
    }
}

}  // namespace
}  // namespace lumbox
