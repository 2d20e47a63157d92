#include "scene/list_bounds.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumbox {
namespace {

// Limits within which the margin below is shown to suffice.
constexpr double kMaxCoordinate = 0x1p20;  // of a vertex
constexpr double kMaxOrigin = 0x1p11;      // of the origin of a ray that may skip the list
constexpr double kMaxDirection = 2.0;
constexpr double kMinEdge = 0x1p-8;
constexpr double kMaxCosine = 0.98;  // every corner wider than about 11.5 degrees
constexpr double kMarginFactor = 0x1p-10;

double Length(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

bool Moderate(float c) { return std::fabs(c) <= kMaxCoordinate; }  // false for NaN

// Finite, of moderate size, with a unit normal and no needle-thin corner.
bool WellShaped(const Triangle& t) {
    for (const Vector4& v : t.m_vertices)
        if (!(Moderate(v.x) && Moderate(v.y) && Moderate(v.z))) return false;
    const Vector4& n = t.m_normal;
    const double n2 = double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z;
    if (!(std::fabs(n2 - 1.0) <= 0x1p-20)) return false;
    for (int k = 0; k < 3; ++k) {
        const Vector4& a = t.m_vertices[k];
        const Vector4& b = t.m_vertices[(k + 1) % 3];
        const Vector4& c = t.m_vertices[(k + 2) % 3];
        const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
        const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
        const double lu = Length(ux, uy, uz), lv = Length(vx, vy, vz);
        if (!(lu >= kMinEdge && lv >= kMinEdge)) return false;
        if (!(ux * vx + uy * vy + uz * vz <= kMaxCosine * lu * lv)) return false;
    }
    return true;
}

}  // namespace

ListBounds ListBounds::Make(SceneObject* const* objects, std::int32_t count) {
    ListBounds b;
    if (!objects || count <= 0) return b;
    const double inf = std::numeric_limits<double>::infinity();
    double lo[3] = {inf, inf, inf}, hi[3] = {-inf, -inf, -inf};
    for (std::int32_t i = 0; i < count; ++i) {
        if (!objects[i] || objects[i]->m_type != kTriangle) return b;
        const auto& t = static_cast<const Triangle&>(*objects[i]);
        if (!WellShaped(t)) return b;
        for (const Vector4& v : t.m_vertices) {
            const double c[3] = {v.x, v.y, v.z};
            for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
        }
    }
    double scale = 0.0;
    for (int k = 0; k < 3; ++k) scale = std::max({scale, std::fabs(lo[k]), std::fabs(hi[k])});
    const double margin = kMarginFactor * (scale + kMaxOrigin);
    b.objects = objects;
    b.count = count;
    for (int k = 0; k < 3; ++k) {
        b.lo[k] = lo[k] - margin;
        b.hi[k] = hi[k] + margin;
    }
    return b;
}

// Why the margin is enough. A triangle's Intersect returns t only when its
// rounded hit point P = origin + direction * t passes the rounded inside test.
// For a triangle with no corner below 11.5 degrees and a unit normal, that
// lets P lie no more than about 2^-13 times the coordinate scale (the larger
// of the vertices' and the origin's) from the triangle: each edge test errs by
// at most 2^-21 |edge| |P - vertex|, which a corner of 11.5 degrees widens at
// most 16 times; P lies off the plane by at most 2^-22 |V0 - origin| however
// grazing the ray, since den and num are formed in double; and P lies within
// 2^-23 (|P| + |origin|) of the exact ray point at t. So the exact ray at some
// t in [from, to) comes within the margin, 2^-10 times the scale, of the box;
// the margin is made for the farthest origin that may skip.
// The slab test runs in double, whose rounding is smaller still. A ray beyond
// the limits, and any NaN, which fails every comparison, is never skipped.
bool ListBounds::Misses(const Vector4& origin, const Vector4& direction, double from, double to) const {
    const double o[3] = {origin.x, origin.y, origin.z};
    const double d[3] = {direction.x, direction.y, direction.z};
    for (int k = 0; k < 3; ++k)
        if (!(std::fabs(o[k]) <= kMaxOrigin && std::fabs(d[k]) <= kMaxDirection)) return false;

    // The stretch of the ray inside the grown box, axis by axis.
    double enter = -std::numeric_limits<double>::infinity();
    double leave = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k) {
        if (d[k] == 0.0) {
            if (o[k] < lo[k] || o[k] > hi[k]) return true;
            continue;
        }
        const double s1 = (lo[k] - o[k]) / d[k], s2 = (hi[k] - o[k]) / d[k];
        enter = std::max(enter, std::min(s1, s2));
        leave = std::min(leave, std::max(s1, s2));
    }
    return enter > leave || leave < from || enter >= to;
}

}  // namespace lumbox
