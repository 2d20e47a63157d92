#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "scene/material.h"

namespace lumbox {

// Kind tag of a scene object; no other value is valid.
enum ObjectType : std::int32_t {
    kSphere = 0,
    kTriangle = 1,
};

// The 108-byte little-endian record one object is built from. The fields a
// kind does not read are zero in the built-in tables and ignored. type is a
// plain int32 rather than ObjectType so that any bytes form a valid record.
struct ObjectRecord {
    std::int32_t type;
    Material material;
    float vertices[3][3];  // triangle: V0, V1, V2
    float centre[3];       // sphere
    float radius;          // sphere, not squared
};

static_assert(std::is_standard_layout<ObjectRecord>::value, "records are read as raw bytes");
static_assert(sizeof(Material) == 52, "13 floats");
static_assert(sizeof(ObjectRecord) == 108, "record size");
static_assert(offsetof(ObjectRecord, type) == 0, "record layout");
static_assert(offsetof(ObjectRecord, material) == 4, "record layout");
static_assert(offsetof(ObjectRecord, material) + offsetof(Material, diffuse) == 20, "record layout");
static_assert(offsetof(ObjectRecord, material) + offsetof(Material, specular) == 36, "record layout");
static_assert(offsetof(ObjectRecord, material) + offsetof(Material, power) == 52, "record layout");
static_assert(offsetof(ObjectRecord, vertices) == 56, "record layout");
static_assert(offsetof(ObjectRecord, centre) == 92, "record layout");
static_assert(offsetof(ObjectRecord, radius) == 104, "record layout");

}  // namespace lumbox
