#pragma once

#include <cstdint>
#include <cstring>

// The IEEE bits of a float, for exact comparisons and hex constants in tests.
inline std::uint32_t Bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

inline float FromBits(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
