#pragma once

#include <cmath>

#include "math/hot_clones.h"
#include "math/lanes.h"
#include "math/vector.h"

namespace lumbox {

// How a point light's strength at a lit point follows from where the point
// lies, as two factors, each capped: one of the distance d to the light,
// min(distanceScale / (distanceOffset + d), distanceCap), and one of the
// height h of the unit direction towards it, min(h + heightBias, 1). An
// infinite scale or bias holds its factor at the cap, which leaves the
// colour as it is when the cap is 1: a light whose strength does not fall off.
struct LightFactors {
    double distanceScale;
    double distanceOffset;
    float distanceCap;
    float heightBias;
};

// A point light: where it is, its colour, and its factors.
struct Light {
    Vector4 position;  // w = 1
    Vector3 colour;
    LightFactors factors;
};

// Both factors held at 1 for every point at a finite distance: the
// material's colour times the light's, so that a diffuse 1 facing a white
// light gives 1 however far away and high the light is.
inline constexpr LightFactors kPlainFactors{INFINITY, 0.0, 1.0f, INFINITY};

// A white light at position with no falloff.
constexpr Light PlainLight(const Vector3& position) {
    return {{position.x, position.y, position.z, 1.0f}, {1.0f, 1.0f, 1.0f}, kPlainFactors};
}

// The shading's last step, for one colour in float or four in float lanes:
// the material's colour times the light's, times the distance factor, times
// the height factor, in that order and each product rounded. distance is the
// distance to the light and ly the height of the unit direction towards it.
// One formula for every light, without a branch, so the lanes run it as the
// scalar does; a factor of 1 changes no bit of the product.
template <class F>
LUMBOX_FORCE_INLINE Xyz<F> LitOf(const Xyz<F>& colour, const Light& light, const F& distance, const F& ly) {
    const LightFactors& f = light.factors;
    F a = Narrow(f.distanceScale / (f.distanceOffset + Widen(distance)));
    a = a > f.distanceCap ? Fill<F>(f.distanceCap) : a;
    F h = ly + f.heightBias;
    h = h > 1.0f ? Fill<F>(1.0f) : h;
    const Vector3& c = light.colour;
    return {((colour.x * c.x) * a) * h, ((colour.y * c.y) * a) * h, ((colour.z * c.z) * a) * h};
}

}  // namespace lumbox
