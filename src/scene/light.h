#pragma once

#include "math/hot_clones.h"
#include "math/lanes.h"
#include "math/vector.h"

namespace lumbox {

// How a point light's strength at a lit point follows from where the point
// lies, as two factors, each of which a light may leave out (a factor of 1):
// one of the distance d to the light, min(distanceScale / (distanceOffset + d),
// distanceCap), and one of the height h of the unit direction towards it,
// min(h + heightBias, 1).
struct LightFactors {
    bool byDistance;
    double distanceScale;
    double distanceOffset;
    float distanceCap;
    bool byHeight;
    float heightBias;
};

// A point light: where it is, its colour, and its factors.
struct Light {
    Vector4 position;  // w = 1
    Vector3 colour;
    LightFactors factors;
};

// Neither factor: the material's colour times the light's, so that a diffuse 1
// facing a white light gives 1 however far away the light is.
inline constexpr LightFactors kPlainFactors{false, 0.0, 0.0, 0.0f, false, 0.0f};

// A white light at position with no factors.
constexpr Light PlainLight(const Vector3& position) {
    return {{position.x, position.y, position.z, 1.0f}, {1.0f, 1.0f, 1.0f}, kPlainFactors};
}

// The shading's last step, for one colour in float or four in float lanes:
// the material's colour times the light's, times the distance factor, times
// the height factor, in that order and each product rounded. distance is the
// distance to the light and ly the height of the unit direction towards it.
// A factor left out is 1, which changes no bit of the product.
template <class F>
LUMBOX_FORCE_INLINE Xyz<F> LitOf(const Xyz<F>& colour, const Light& light, const F& distance, const F& ly) {
    const LightFactors& f = light.factors;
    F a = Fill<F>(1.0f), h = Fill<F>(1.0f);
    if (f.byDistance) {
        a = Narrow(f.distanceScale / (f.distanceOffset + Widen(distance)));
        a = a > f.distanceCap ? Fill<F>(f.distanceCap) : a;
    }
    if (f.byHeight) {
        h = ly + f.heightBias;
        h = h > 1.0f ? Fill<F>(1.0f) : h;
    }
    const Vector3& c = light.colour;
    return {((colour.x * c.x) * a) * h, ((colour.y * c.y) * a) * h, ((colour.z * c.z) * a) * h};
}

}  // namespace lumbox
