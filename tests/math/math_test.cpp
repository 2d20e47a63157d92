#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "../support/float_bits.h"
#include "math/operations.h"

namespace lumbox {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct NormalizeCase {
    Vector3 in;
    Vector3 out;
};

class NormalizeTable : public testing::TestWithParam<NormalizeCase> {};

// The same rule through each entry point: Normalize3 of a 3-vector, of a
// 4-vector in place (whose w stays), and Normalize4 of a 4-vector whose w is 0.
TEST_P(NormalizeTable, GivesExpectedBits) {
    const NormalizeCase& c = GetParam();
    Vector3 out{-7, -7, -7};
    Normalize3(out, c.in);
    Vector4 three{c.in.x, c.in.y, c.in.z, 9};
    Normalize3(three, three);
    Vector4 four{-7, -7, -7, -7};
    Normalize4(four, Vector4{c.in.x, c.in.y, c.in.z, 0});
    for (const Vector4& v : {Vector4{out.x, out.y, out.z, 0}, three, four}) {
        EXPECT_EQ(Bits(v.x), Bits(c.out.x));
        EXPECT_EQ(Bits(v.y), Bits(c.out.y));
        EXPECT_EQ(Bits(v.z), Bits(c.out.z));
    }
    EXPECT_EQ(three.w, 9.0f);
    EXPECT_EQ(Bits(four.w), 0u);
}

const float kTwelfth = 0x1p-12f;
const float kAboveTwelfth = std::nextafter(0x1p-12f, 1.0f);
const float kBelowOne = std::nextafter(1.0f, 0.0f);  // 1 - 2^-24

// Tolerance inputs are chosen so that their squared lengths, formed exactly,
// lie on either side of 1 +- 2^-23: dividing them changes their bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeTable,
    testing::Values(NormalizeCase{{0, 0, 0}, {0, 0, 0}}, NormalizeCase{{0, 0, 2}, {0, 0, 1}},
                    NormalizeCase{{3, 0, 4}, {0.6f, 0, 0.8f}},
                    NormalizeCase{{0, -5, 0}, {0, -1, 0}},
                    // Shorter than 1 by far more than the tolerance: divided, not kept.
                    NormalizeCase{{0, 0.5f, 0}, {0, 1, 0}},
                    // s = 1 + 2^-23 exactly: on the tolerance, left as it is.
                    NormalizeCase{{1, kTwelfth, kTwelfth}, {1, kTwelfth, kTwelfth}},
                    // Just beyond it: divided, and x drops to 1 - 2^-24.
                    NormalizeCase{{1, kTwelfth, kAboveTwelfth}, {kBelowOne, 0x1.fffffep-13f, kTwelfth}},
                    // s = 1 - 2^-23 + 2^-48, inside the tolerance from below.
                    NormalizeCase{{kBelowOne, 0, 0}, {kBelowOne, 0, 0}},
                    // s formed in double and each component divided once: s summed
                    // in float arithmetic, or the length rounded to float, makes x
                    // 0x1.3e2472p-1.
                    NormalizeCase{{0x1.82aa3p+1f, 0x1.43d88p-3f, -0x1.e72494p+1f},
                                  {0x1.3e247p-1f, 0x1.0a74a8p-5f, -0x1.90d076p-1f}},
                    // s = 2^-126 exactly counts as zero, just above it does not.
                    NormalizeCase{{0x1p-63f, 0, 0}, {0, 0, 0}},
                    NormalizeCase{{0x1p-62f, 0, 0}, {1, 0, 0}},
                    NormalizeCase{{kNaN, 1, 0}, {0, 0, 0}}));

TEST(Normalize3, ResultIsUnitWithinToleranceSoRenormalisingKeepsItsBits) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-1000.0f, 1000.0f);
    for (int i = 0; i < 20000; ++i) {
        const Vector3 v{coord(rng), coord(rng), coord(rng)};
        Vector3 n, again;
        Normalize3(n, v);
        const double s = Dot3Wide(n, n);
        ASSERT_LE(std::fabs(s - 1.0), 0x1p-23) << i;
        Normalize3(again, n);
        ASSERT_EQ(Bits(again.x), Bits(n.x));
        ASSERT_EQ(Bits(again.y), Bits(n.y));
        ASSERT_EQ(Bits(again.z), Bits(n.z));
    }
}

TEST(Normalize3, KeepsTheWOfAFourVectorAndWorksInPlace) {
    Vector4 v{0, 3, 4, 9};
    Normalize3(v, v);
    EXPECT_FLOAT_EQ(v.y, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    EXPECT_EQ(v.w, 9.0f);
}

TEST(Normalize4, UsesAllFourComponents) {
    Vector4 v{1, 1, 1, 1};
    Normalize4(v, v);
    EXPECT_EQ(v.x, 0.5f);
    EXPECT_EQ(v.w, 0.5f);
    Vector4 zero{0, 0, 0, 1e-30f};
    Normalize4(zero, zero);
    EXPECT_EQ(zero.w, 0.0f);
}

TEST(Transform4, MultipliesARowVectorOnTheLeftWithoutDividingByW) {
    const Matrix4 m{{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
    Vector4 out;
    Transform4(out, {1, 0, 2, 1}, m);
    EXPECT_EQ(out.x, 1 + 18 + 13.0f);
    EXPECT_EQ(out.y, 2 + 20 + 14.0f);
    EXPECT_EQ(out.z, 3 + 22 + 15.0f);
    EXPECT_EQ(out.w, 4 + 24 + 16.0f);
}

TEST(Transform4, RoundsEachOutputOnceFromAnExactSum) {
    // 1 + 2^-30 - 1 is 2^-30 exactly in double, 0 in float arithmetic.
    const Matrix4 m{{{1, 0, 0, 0}, {0x1p-30f, 0, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}}};
    Vector4 out;
    Transform4(out, {1, 1, 1, 1}, m);
    EXPECT_EQ(out.x, 0x1p-30f);
}

TEST(Multiply, AppliesTheLeftMatrixFirst) {
    const Matrix4 translate{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}};
    const Matrix4 scale{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}};
    Vector4 p;
    Transform4(p, {1, 1, 1, 1}, translate * scale);
    EXPECT_EQ(p.x, 22.0f);
    EXPECT_EQ(p.y, 42.0f);
    EXPECT_EQ(p.z, 62.0f);
    // Each entry is one sum rounded once: 1 + 2^-30 - 1 keeps its 2^-30.
    const Matrix4 a{{{1, 0x1p-30f, -1, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const Matrix4 ones{{{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 0, 1, 0}, {0, 0, 0, 1}}};
    EXPECT_EQ(Bits((a * ones).m[0][0]), Bits(0x1p-30f));
    Matrix4 aliased = translate;
    Multiply(aliased, aliased, scale);
    EXPECT_EQ(aliased.m[3][0], 20.0f);
}

TEST(Inverse, TimesTheMatrixGivesTheIdentity) {
    const Matrix4 m{{{2, 0.5f, -1, 0}, {0.25f, 3, 0, 1}, {1, -2, 4, 0.5f}, {7, 8, -9, 1}}};
    Matrix4 inv;
    float det = 0;
    ASSERT_TRUE(Inverse(inv, &det, m));
    EXPECT_NE(det, 0.0f);
    const Matrix4 id = m * inv;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(id.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f) << i << j;
}

TEST(Inverse, FailureLeavesTheTargetUntouched) {
    const Matrix4 singular{{{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // det 1e-40: nonzero in double, but its float reciprocal overflows.
    const Matrix4 tiny{{{1e-20f, 0, 0, 0}, {0, 1e-20f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    for (const Matrix4& m : {singular, tiny}) {
        Matrix4 out{{{5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}}};
        EXPECT_FALSE(Inverse(out, nullptr, m));
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_EQ(out.m[i][j], 5.0f);
    }
}

TEST(MakeLookAt, BuildsTheLeftHandedAxesAndTheEyeRow) {
    Matrix4 v;
    MakeLookAt(v, {278, 273, -800}, {278, 273, 0}, {0, 1, 0});
    const Matrix4 expected{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-278, -273, 800, 1}}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(v.m[i][j], expected.m[i][j]) << i << j;

    // Looking along +x with y up: the x axis becomes -z, left-handed.
    MakeLookAt(v, {0, 0, 0}, {5, 0, 0}, {0, 3, 0});
    EXPECT_EQ(v.m[2][0], -1.0f);  // x axis = up x view = (0, 0, -1)
    EXPECT_EQ(v.m[1][1], 1.0f);   // y axis
    EXPECT_EQ(v.m[0][2], 1.0f);   // view direction
}

TEST(MakePerspective, BuiltInCameraValues) {
    Matrix4 p;
    MakePerspective(p, FromBits(0x3F490FDB), 1.0f, FromBits(0x3C23D70A), 100.0f);
    EXPECT_NEAR(p.m[0][0], 2.4142134f, 2e-7f);
    EXPECT_EQ(p.m[0][0], p.m[1][1]);
    EXPECT_NEAR(p.m[2][2], 1.0001000f, 1e-7f);
    EXPECT_EQ(p.m[2][3], 1.0f);
    EXPECT_NEAR(p.m[3][2], -0.0100010f, 1e-9f);
    EXPECT_EQ(p.m[3][3], 0.0f);
    // The aspect divides the first row only.
    Matrix4 wide;
    MakePerspective(wide, FromBits(0x3F490FDB), 2.0f, FromBits(0x3C23D70A), 100.0f);
    EXPECT_EQ(wide.m[0][0], p.m[0][0] / 2);
    EXPECT_EQ(wide.m[1][1], p.m[1][1]);
}

TEST(VectorOps, CrossIsLeftToRightAndDotIgnoresW) {
    const Vector3 z = Cross3(Vector3{1, 0, 0}, Vector3{0, 1, 0});
    EXPECT_EQ(z.z, 1.0f);
    EXPECT_EQ(Dot3(Vector4{1, 2, 3, 100}, Vector4{4, 5, 6, 100}), 32.0f);
    EXPECT_EQ(Length3(Vector4{3, 0, 4, 7}), 5.0f);
    // One rounding for the whole dot product: 2^-30 survives the cancellation.
    EXPECT_EQ(Dot3(Vector3{1, 0x1p-30f, -1}, Vector3{1, 1, 1}), 0x1p-30f);
    // And one for each cross component: (1 + 2^-23)(1 + 2^-22) - 1 keeps its
    // 2^-45, which a float product would drop.
    const Vector3 c = Cross3(Vector3{0, 1 + 0x1p-23f, 1}, Vector3{0, 1, 1 + 0x1p-22f});
    EXPECT_EQ(Bits(c.x), Bits(0x1.800002p-22f));
}

}  // namespace
}  // namespace lumbox
