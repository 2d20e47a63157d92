#include "scene/load/material_rules.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace lumbox {
namespace {

Vector4 Colour(double r, double g, double b) { return {float(r), float(g), float(b), 0.0f}; }

float Power(double p) {
    if (std::isnan(p)) return float(kMinPower);
    return float(std::clamp(p, kMinPower, kMaxPower));
}

}  // namespace

Material MaterialFromMtl(const float ka[3], const float kd[3], const float ks[3], float ns) {
    Material m;
    m.ambient = Colour(kAmbientLevel * ka[0] * kd[0], kAmbientLevel * ka[1] * kd[1], kAmbientLevel * ka[2] * kd[2]);
    m.diffuse = Colour(kd[0], kd[1], kd[2]);
    m.specular = Colour(ks[0], ks[1], ks[2]);
    m.power = Power(ns);
    return m;
}

Material MaterialFromMetallicRoughness(const double base[3], double metallic, double roughness) {
    const double m = std::clamp(metallic, 0.0, 1.0);
    const double r = std::clamp(roughness, 0.0, 1.0);
    Material out;
    out.ambient = Colour(kAmbientLevel * base[0], kAmbientLevel * base[1], kAmbientLevel * base[2]);
    out.diffuse = Colour(base[0] * (1 - m), base[1] * (1 - m), base[2] * (1 - m));
    out.specular = Colour(0.04 * (1 - m) + base[0] * m, 0.04 * (1 - m) + base[1] * m, 0.04 * (1 - m) + base[2] * m);
    const double a2 = r * r * r * r;
    out.power = a2 > 0 ? Power(2 / a2 - 2) : float(kMaxPower);
    return out;
}

bool FiniteMaterial(const Material& m) {
    const float v[10] = {m.ambient.x, m.ambient.y, m.ambient.z, m.diffuse.x,  m.diffuse.y,
                         m.diffuse.z, m.specular.x, m.specular.y, m.specular.z, m.power};
    return std::all_of(std::begin(v), std::end(v), [](float x) { return std::isfinite(x); });
}

Material DefaultMaterial() {
    const float ka[3] = {1, 1, 1}, kd[3] = {0.8f, 0.8f, 0.8f}, ks[3] = {0, 0, 0};
    return MaterialFromMtl(ka, kd, ks, 1);
}

}  // namespace lumbox
