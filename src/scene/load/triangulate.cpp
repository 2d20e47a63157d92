#include "scene/load/triangulate.h"

#include <cmath>

namespace lumbox {
namespace {

struct Point2 {
    double u, v;
};

double SquaredDistance(const Vector3& a, const Vector3& b) {
    const double x = double(a.x) - b.x, y = double(a.y) - b.y, z = double(a.z) - b.z;
    return x * x + y * y + z * z;
}

// Twice the signed area of the triangle a, b, c.
double Cross(const Point2& a, const Point2& b, const Point2& c) {
    return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
}

// p strictly inside or on the edges of the counter-clockwise triangle a, b, c.
bool InsideOrOn(const Point2& p, const Point2& a, const Point2& b, const Point2& c) {
    return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
}

// The corners projected onto the plane across which the Newell normal is
// largest, turned so that the polygon runs counter-clockwise. Empty when the
// polygon has no area there.
std::vector<Point2> Project(const std::vector<Vector3>& positions, const std::int32_t* corners, std::size_t count) {
    double n[3] = {0, 0, 0};
    for (std::size_t i = 0; i < count; ++i) {
        const Vector3& a = positions[std::size_t(corners[i])];
        const Vector3& b = positions[std::size_t(corners[(i + 1) % count])];
        n[0] += (double(a.y) - b.y) * (double(a.z) + b.z);
        n[1] += (double(a.z) - b.z) * (double(a.x) + b.x);
        n[2] += (double(a.x) - b.x) * (double(a.y) + b.y);
    }
    int axis = 0;  // the dropped axis
    for (int k = 1; k < 3; ++k)
        if (std::fabs(n[k]) > std::fabs(n[axis])) axis = k;
    if (!(std::fabs(n[axis]) > 0)) return {};  // also refuses NaN
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    const double flip = n[axis] > 0 ? 1 : -1;
    std::vector<Point2> points(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Vector3& p = positions[std::size_t(corners[i])];
        const float c[3] = {p.x, p.y, p.z};
        points[i] = {c[u], flip * c[v]};
    }
    return points;
}

void EarClip(const std::vector<Point2>& points, std::vector<std::uint32_t>& left,
             std::vector<std::array<std::uint32_t, 3>>& triangles) {
    std::size_t cursor = 0;
    std::size_t failures = 0;
    while (left.size() > 3 && failures < left.size()) {
        const std::size_t n = left.size();
        const std::uint32_t a = left[(cursor + n - 1) % n], b = left[cursor % n], c = left[(cursor + 1) % n];
        bool ear = Cross(points[a], points[b], points[c]) > 0;
        for (std::size_t k = 0; ear && k < n; ++k) {
            const std::uint32_t p = left[k];
            if (p != a && p != b && p != c) ear = !InsideOrOn(points[p], points[a], points[b], points[c]);
        }
        if (ear) {
            triangles.push_back({a, b, c});
            left.erase(left.begin() + std::ptrdiff_t(cursor % n));
            failures = 0;
        } else {
            ++cursor;
            ++failures;
        }
        cursor %= left.size();
    }
}

}  // namespace

void Triangulate(const std::vector<Vector3>& positions, const std::int32_t* corners, std::size_t count,
                 std::vector<std::array<std::uint32_t, 3>>& triangles) {
    if (count < 3) return;
    if (count == 3) {
        triangles.push_back({0, 1, 2});
        return;
    }
    if (count == 4) {
        const auto p = [&](int i) { return positions[std::size_t(corners[i])]; };
        if (SquaredDistance(p(0), p(2)) < SquaredDistance(p(1), p(3))) {
            triangles.push_back({0, 1, 2});
            triangles.push_back({0, 2, 3});
        } else {
            triangles.push_back({0, 1, 3});
            triangles.push_back({1, 2, 3});
        }
        return;
    }
    std::vector<std::uint32_t> left(count);
    for (std::size_t i = 0; i < count; ++i) left[i] = std::uint32_t(i);
    const std::vector<Point2> points = Project(positions, corners, count);
    if (!points.empty()) EarClip(points, left, triangles);
    for (std::size_t i = 1; i + 1 < left.size(); ++i) triangles.push_back({left[0], left[i], left[i + 1]});
}

}  // namespace lumbox
