#pragma once

#include "math/vector.h"

namespace lumbox {

// Blinn-Phong material. Colours are linear r, g, b in x, y, z; w is stored
// and copied but never read.
struct Material {
    Vector4 ambient;
    Vector4 diffuse;
    Vector4 specular;
    float power;
};

}  // namespace lumbox
