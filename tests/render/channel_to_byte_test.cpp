#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "../support/float_bits.h"
#include "render/frame_buffer.h"

namespace lumbox {
namespace {

// floor(v * 255.9) in exact decimal arithmetic, for v in [2^-9, 1]: v is
// m * 2^e with m an integer below 2^24 and e from -32 to -23, so the floor is
// (m * 2559) / (10 * 2^-e) in integers.
int ExactByte(float v) {
    int exponent;
    const double fraction = std::frexp(double(v), &exponent);  // v = fraction * 2^exponent, fraction in [0.5, 1)
    const std::uint64_t m = std::uint64_t(std::ldexp(fraction, 24));
    const int shift = 24 - exponent;
    return int((m * 2559u) / (std::uint64_t{10} << shift));
}

// Truncating the double product agrees with the exact floor everywhere: the
// product v * 255.9 = v * 2559 / 10 of a float v is never a whole number k
// from 1 to 255 (that needs 2559 = 3 * 853 to divide 10k), and it misses k by
// at least 2^e / 10 >= 2^-32 / 10, while 255.9's own rounding to double and
// the product's move it by under 256 * 2^-52. So the float just below k / 255.9
// gives k - 1 and the next one up gives k.
TEST(ChannelToByte, EachWholeNumberIsReachedExactlyWhereTheProductReachesIt) {
    for (int k = 1; k <= 255; ++k) {
        float below = float(k / 255.9);
        while (ExactByte(below) >= k) below = std::nextafter(below, 0.0f);
        while (ExactByte(std::nextafter(below, 2.0f)) < k) below = std::nextafter(below, 2.0f);
        const float at = std::nextafter(below, 2.0f);
        ASSERT_EQ(ExactByte(below), k - 1);
        ASSERT_EQ(ExactByte(at), k);
        EXPECT_EQ(ChannelToByte(below), k - 1) << "just below " << k << ": " << below;
        EXPECT_EQ(ChannelToByte(at), k) << "at " << k << ": " << at;
    }
}

// The ends of the range and what lies beyond them. The clamp maps everything
// above 1 to 1 (255.9, so 255) and everything below 0, and NaN of either sign
// or payload, to 0.
TEST(ChannelToByte, ValuesOutsideZeroToOneAndNaNsAreClamped) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float channel;
        std::uint8_t byte;
        const char* what;
    };
    for (const Case& c : {
             Case{0.0f, 0, "+0"},
             Case{-0.0f, 0, "-0"},
             Case{std::numeric_limits<float>::denorm_min(), 0, "least denormal"},
             Case{-std::numeric_limits<float>::denorm_min(), 0, "least negative denormal"},
             Case{std::numeric_limits<float>::min(), 0, "least normal"},
             Case{-1.0f, 0, "-1"},
             Case{std::numeric_limits<float>::lowest(), 0, "lowest float"},
             Case{-kInf, 0, "-infinity"},
             Case{std::nextafter(1.0f, 0.0f), 255, "1 - 2^-24: 255.89998"},
             Case{1.0f, 255, "1: 255.9"},
             Case{std::nextafter(1.0f, 2.0f), 255, "1 + 2^-23"},
             Case{2.0f, 255, "2"},
             Case{std::numeric_limits<float>::max(), 255, "greatest float"},
             Case{kInf, 255, "+infinity"},
             Case{FromBits(0x7fc00000u), 0, "quiet NaN"},
             Case{FromBits(0xffc00000u), 0, "negative quiet NaN"},
             Case{FromBits(0x7fc12345u), 0, "NaN with a payload"},
             Case{FromBits(0xffffffffu), 0, "negative NaN, every payload bit"},
             Case{FromBits(0x7f800001u), 0, "signalling NaN"},
         })
        EXPECT_EQ(ChannelToByte(c.channel), c.byte) << c.what;
}

}  // namespace
}  // namespace lumbox
