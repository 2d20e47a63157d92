#include "accel/face_bounds.h"

#include "accel/directed_rounding.h"

#include <algorithm>
#include <cmath>

namespace lumbox {
namespace {

struct V3 {
    double x, y, z;
};

V3 Sub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

constexpr double kMinEdge = 0x1p-40;
constexpr double kMinDoubleArea = 0x1p-80;
constexpr double kMaxTilt = 1.0 / 16;   // rho, the sine between the normal and the corners' plane
constexpr double kMaxShrink = 1.0 / 16;  // Lam + (Lam + K) rho / nu
constexpr double kMaxW = 64;
constexpr double kEdgeRounding = 1.51 * 0x1p-23 * (1 + 0x1p-10);  // g, with room for the double sums
constexpr double kInflate = 1 + 0x1p-20;                            // on every quantity formed in double

}  // namespace

FaceBounds BoundFace(const Vector4 (&v)[3], const Vector4& n) {
    FaceBounds result{FaceKind::kLoose, {}, 1.0};
    if (std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z) || (n.x == 0 && n.y == 0 && n.z == 0)) {
        result.kind = FaceKind::kNeverHit;
        return result;
    }

    // Corners finite and moderate; C is their largest coordinate.
    V3 p[3];
    double coordinate = 0;
    for (int e = 0; e < 3; ++e) {
        p[e] = {v[e].x, v[e].y, v[e].z};
        for (double c : {p[e].x, p[e].y, p[e].z}) {
            if (!(std::fabs(c) <= kMaxBoxedCoordinate)) return result;
            coordinate = std::max(coordinate, std::fabs(c));
        }
    }
    const V3 normal{n.x, n.y, n.z};
    const double normal2 = Dot(normal, normal);
    if (!(normal2 >= 0.25 && normal2 <= 4)) return result;

    // The exact edges, the longest L and twice the area, from squares where
    // a root can wait.
    const V3 edge[3] = {Sub(p[1], p[0]), Sub(p[2], p[1]), Sub(p[0], p[2])};
    const double longest =
        std::sqrt(std::max({Dot(edge[0], edge[0]), Dot(edge[1], edge[1]), Dot(edge[2], edge[2])})) * kInflate;
    const V3 across = Cross(edge[0], edge[1]);
    const double across2 = Dot(across, across);
    const double doubleArea = std::sqrt(across2) / kInflate;
    if (!(longest >= kMinEdge && doubleArea >= kMinDoubleArea)) return result;

    // The test's orientation: N_T against n, and the sine of the tilt
    // between them, |N_T x n| / (|N_T| |n|).
    if (!(Dot(across, normal) < 0)) return result;
    const V3 twist = Cross(across, normal);
    const double tilt = std::sqrt(Dot(twist, twist) / (across2 * normal2)) * kInflate + 0x1p-32;
    if (!(tilt <= kMaxTilt)) return result;
    const double nu = std::sqrt(1 - tilt * tilt);

    // The inside test's shrink factors and W (see the header).
    const double aspect = longest * longest / (nu * doubleArea);
    const double lam = 2 * kEdgeRounding * aspect;
    const double k = 2 * tilt * aspect;
    if (!(lam + (lam + k) * tilt / nu <= kMaxShrink)) return result;
    const double w = 1.002 + 1.14 * (lam + k);
    if (!(w <= kMaxW)) return result;

    // G, and the static parts of W H_X, (W + 1) E_P and the slab's rounding,
    // with the margin itself inside the last two covered by the final factor.
    const double shape = 1.14 * (lam * longest + (lam + k) * longest * tilt) + 1.002 * longest * tilt;
    const double sqrt3 = 1.7320508075688772 * kInflate;
    const double coordinates =
        0x1p-23 * (2 * sqrt3 * w + sqrt3 * (w + 1) + 1.51) * (1 + 0x1p-18) * coordinate;
    const double margin = (shape * kInflate + coordinates + 0x1p-100) * (1 + 0x1p-15);

    for (int a = 0; a < 3; ++a) {
        const auto axis = [a](const V3& q) { return a == 0 ? q.x : a == 1 ? q.y : q.z; };
        const double lo = std::min({axis(p[0]), axis(p[1]), axis(p[2])});
        const double hi = std::max({axis(p[0]), axis(p[1]), axis(p[2])});
        result.box.lo[a] = DownToFloat(lo - margin);
        result.box.hi[a] = UpToFloat(hi + margin);
    }

    // The ray part 2^-23 ((3 W + 1) sqrt 3 + 1.51) |o|, with room for its own
    // second-order terms, against the 2^-19 the slack gives.
    const double rayPart = 0x1p-23 * ((3 * w + 1) * sqrt3 + 1.51) * 1.01;
    result.rayFactor = std::max(1.0, rayPart / kRaySlack);
    result.kind = FaceKind::kBoxed;
    return result;
}

}  // namespace lumbox
