#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../support/float_bits.h"
#include "math/operations.h"
#include "scene/builtin_scene.h"
#include "scene/camera.h"

namespace lumbox {
namespace {

__extension__ typedef __float128 Quad;

// The built-in settings, applied to any camera.
void SetUpBuiltIn(Camera& c) {
    c.SetEye({278, 273, -800});
    c.SetLookAt({278, 273, 0});
    c.SetUp({0, 1, 0});
    c.SetFov(FromBits(0x3F490FDB));
    c.SetAspect(1);
    c.SetNear(FromBits(0x3C23D70A));
    c.SetFar(100);
    c.Update();
}

Vector4 Unproject(const Camera& c, const Vector4& ndc) {
    Vector4 p;
    Transform4(p, ndc, c.GetInvViewProj());
    return p * (1.0f / p.w);
}

TEST(Camera, BuiltInMatrices) {
    Camera c;
    SetUpBuiltIn(c);
    const float cot = c.m_proj.m[0][0];
    EXPECT_NEAR(cot, 2.4142134f, 2e-7f);
    const float q = c.m_proj.m[2][2];
    EXPECT_NEAR(q, 1.0001000f, 1e-7f);
    EXPECT_EQ(c.m_view.m[3][0], -278.0f);
    EXPECT_EQ(c.m_view.m[3][1], -273.0f);
    EXPECT_EQ(c.m_view.m[3][2], 800.0f);
    const Matrix4& vp = c.m_viewProj;
    EXPECT_EQ(vp.m[0][0], cot);
    EXPECT_EQ(vp.m[1][1], cot);
    EXPECT_EQ(vp.m[2][2], q);
    EXPECT_EQ(vp.m[2][3], 1.0f);
    EXPECT_EQ(vp.m[3][0], float(-278.0 * cot));
    EXPECT_EQ(vp.m[3][1], float(-273.0 * cot));
    EXPECT_NEAR(vp.m[3][2], 799.99 * q, 1e-3);
    EXPECT_EQ(vp.m[3][3], 800.0f);
}

TEST(Camera, InverseTakesTheNearAndFarCentresBack) {
    Camera c;
    SetUpBuiltIn(c);
    const Vector4 near = Unproject(c, {0, 0, 0, 1});
    EXPECT_NEAR(near.x, 278.0f, 1e-3f);
    EXPECT_NEAR(near.y, 273.0f, 1e-3f);
    EXPECT_NEAR(near.z, -799.99f, 1e-3f);
    // Badly conditioned: single precision moves the far point by up to about 0.5.
    const Vector4 far = Unproject(c, {0, 0, 1, 1});
    EXPECT_NEAR(far.x, 278.0f, 0.5f);
    EXPECT_NEAR(far.y, 273.0f, 0.5f);
    EXPECT_NEAR(far.z, -700.0f, 0.5f);
}

// Every term of a 4 x 4 cofactor expansion of floats is a product of at most
// four floats, 96 significant bits, so it is exact in quad precision; only the
// sums round. Bounding their error by the sum of absolute terms proves the
// rounding to float of each entry, unless an entry lies too close to a
// rounding boundary, which the test then reports.
struct Exact {
    Quad value;
    Quad magnitude;  // sum of absolute terms, for the error bound
};

Exact Minor3(const Quad m[4][4], int skip_row, int skip_col) {
    int r[3], k[3];
    for (int i = 0, n = 0; i < 4; ++i)
        if (i != skip_row) r[n++] = i;
    for (int j = 0, n = 0; j < 4; ++j)
        if (j != skip_col) k[n++] = j;
    Exact e{0, 0};
    const int perm[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
    for (int p = 0; p < 6; ++p) {
        const Quad t = m[r[0]][k[perm[p][0]]] * m[r[1]][k[perm[p][1]]] * m[r[2]][k[perm[p][2]]];
        e.value += p < 3 ? t : -t;
        e.magnitude += t < 0 ? -t : t;
    }
    return e;
}

TEST(Camera, InverseViewProjectionIsCorrectlyRoundedEntryByEntry) {
    Camera c;
    SetUpBuiltIn(c);
    Quad m[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = c.m_viewProj.m[i][j];

    Exact cof[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) cof[i][j] = Minor3(m, i, j);
    Exact det{0, 0};
    for (int j = 0; j < 4; ++j) {
        const Quad t = m[0][j] * cof[0][j].value;
        det.value += (j % 2 == 0) ? t : -t;
        det.magnitude += (m[0][j] < 0 ? -m[0][j] : m[0][j]) * cof[0][j].magnitude;
    }
    // Bound of the relative error of the quad computation: generous multiples
    // of the quad unit for the sums, amplified by their cancellation.
    const Quad unit = 1.0 / 5192296858534827628530496329220096.0;  // 2^-112
    const auto rel = [](const Exact& e) { return e.magnitude / (e.value < 0 ? -e.value : e.value); };
    const Quad det_err = 64 * unit * rel(det);

    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const float ours = c.m_invViewProj.m[i][j];
            const Exact& a = cof[j][i];  // the adjugate is the transposed cofactor matrix
            if (a.value == 0) {
                EXPECT_EQ(ours, 0.0f) << i << j;
                continue;
            }
            const Quad sign = ((i + j) % 2 == 0) ? 1 : -1;
            const Quad exact = sign * a.value / det.value;
            const Quad err = (exact < 0 ? -exact : exact) * (det_err + 8 * unit * rel(a) + unit);
            const float rounded = float(exact);
            EXPECT_EQ(Bits(ours), Bits(rounded)) << "entry " << i << j;
            // Both neighbouring midpoints lie farther away than the error bound.
            const Quad up = (Quad(rounded) + Quad(std::nextafter(rounded, INFINITY))) / 2;
            const Quad down = (Quad(rounded) + Quad(std::nextafter(rounded, -INFINITY))) / 2;
            const Quad d_up = up - exact, d_down = exact - down;
            EXPECT_GT(double(d_up / err), 1.0) << "entry " << i << j << " too close to a rounding boundary";
            EXPECT_GT(double(d_down / err), 1.0) << "entry " << i << j << " too close to a rounding boundary";
        }
    }
}

TEST(Camera, SettersLeaveTheMatricesUntilUpdate) {
    Camera c;
    SetUpBuiltIn(c);
    const Camera before = c;
    c.SetEye({0, 0, 0});
    c.SetFov(1.0f);
    c.SetFar(5000);
    EXPECT_EQ(std::memcmp(&before, &c, 4 * sizeof(Matrix4)), 0);
    c.Update();
    EXPECT_NE(std::memcmp(&before, &c, 4 * sizeof(Matrix4)), 0);
}

TEST(Camera, FailedInverseKeepsThePreviousOne) {
    // Static storage: every field reads zero until it is set up.
    static Camera fresh;
    fresh.SetEye({1, 2, 3});
    fresh.SetLookAt({1, 2, 3});  // eye at the look-at point: nothing to invert
    fresh.SetUp({0, 1, 0});
    fresh.SetFov(1);
    fresh.SetAspect(1);
    fresh.SetNear(1);
    fresh.SetFar(10);
    fresh.Update();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(fresh.GetInvViewProj().m[i][j], 0.0f);

    Camera c;
    SetUpBuiltIn(c);
    const Matrix4 good = c.GetInvViewProj();
    c.SetUp({0, 0, 1});  // parallel to the view direction
    c.Update();
    EXPECT_EQ(std::memcmp(&good, &c.GetInvViewProj(), sizeof good), 0);
}

TEST(Camera, BuildSceneSetsUpTheGlobalCamera) {
    BuildScene();
    Camera c;
    SetUpBuiltIn(c);
    EXPECT_EQ(std::memcmp(&c, &g_camera, sizeof c), 0);
    EXPECT_EQ(g_camera.GetEye().z, -800.0f);
    EXPECT_EQ(&g_camera.GetInvViewProj(), &g_camera.m_invViewProj);
    DestroyScene();
}

}  // namespace
}  // namespace lumbox
