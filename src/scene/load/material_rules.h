#pragma once

#include "math/vector.h"
#include "scene/material.h"

namespace lumbox {

// How scene files' materials become ours. A loaded scene is lit by a white
// light at a strength where a diffuse colour of 1 facing it shades to 1, so a
// file's colours keep their meaning: ambient + diffuse * NdotL + specular *
// NdotH^power. Colours are linear; each component is formed in double and
// rounded once.

// The share of a surface's diffuse colour that it shows where the light does
// not reach. Exporters write Ka 1 1 1 for "ambient as the surface", so Ka
// scales this level instead of being added whole: a plain Ka 1, Kd 0.8 face
// turned away from the light shows 0.08, and facing it 0.88, not white.
inline constexpr double kAmbientLevel = 0.1;

// Specular powers are kept within these: a power below 1 would light a whole
// surface as a highlight (exporters write Ns 0 for a rough surface), and
// beyond 1000, the largest the MTL format knows, a highlight is too small to
// meet a pixel.
inline constexpr double kMinPower = 1;
inline constexpr double kMaxPower = 1000;

// MTL: ambient = kAmbientLevel * Ka * Kd, diffuse = Kd, specular = Ks,
// power = Ns within [kMinPower, kMaxPower]. Colours are taken as given.
Material MaterialFromMtl(const float ka[3], const float kd[3], const float ks[3], float ns);

// glTF metallic-roughness: with base colour b, metallic m and roughness r,
// diffuse = b * (1 - m); specular = 0.04 * (1 - m) + b * m, the reflectance
// at normal incidence of a dielectric and of a metal; power = 2 / a^2 - 2
// with a = r^2, the Blinn-Phong power whose highlight is as wide as the
// microfacet one of that roughness, within [kMinPower, kMaxPower]; ambient =
// kAmbientLevel * b, metals included, since the ambient term stands for the
// surroundings that a metal reflects.
Material MaterialFromMetallicRoughness(const double base[3], double metallic, double roughness);

// For faces a file gives no material: a plain grey of diffuse 0.8 without a
// highlight, the MTL rule of Ka 1, Kd 0.8, Ks 0.
Material DefaultMaterial();

// Whether every colour and the power are finite floats: a rule's products
// can overflow where the file's numbers do not (Ka 2e30 with Kd 1e30).
bool FiniteMaterial(const Material& m);

}  // namespace lumbox
