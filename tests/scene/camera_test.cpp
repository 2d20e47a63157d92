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

// The built-in value goes through the same code as the dialog's setters: every
// field and matrix, bit for bit, at aspect 1 and at another.
TEST(Camera, MakeCameraOfTheBuiltInSettingsIsTheDialogsCamera) {
    Camera set;
    SetUpBuiltIn(set);
    const CameraOrError made = MakeCamera(kBuiltinCamera, 256, 256);
    ASSERT_TRUE(made.camera) << made.error;
    EXPECT_TRUE(made.error.empty());
    EXPECT_EQ(std::memcmp(&*made.camera, &set, sizeof set), 0);

    set.SetAspect(float(300.0 / 200.0));
    set.Update();
    const Camera wide = BuiltinCamera(300, 200);
    EXPECT_EQ(std::memcmp(&wide, &set, sizeof set), 0);
}

TEST(Camera, FieldOfViewInDegreesIsRoundedOnceFromDouble) {
    EXPECT_EQ(Bits(FovRadians(45)), 0x3F490FDBu);  // pi/4, the built-in radians
    EXPECT_EQ(Bits(FovRadians(90)), 0x3FC90FDBu);  // pi/2
    EXPECT_EQ(Bits(FovRadians(180)), 0x40490FDBu);  // pi
    // One rounding from double: float(1 degree) times float(pi / 180) would
    // round twice.
    EXPECT_EQ(FovRadians(1), float(std::acos(-1.0) / 180));
}

// Every camera that cannot be inverted is refused, with a reason naming what
// is wrong; none of them reaches the matrices.
TEST(Camera, MakeCameraRefusesWhatCannotBeInverted) {
    const float inf = INFINITY, nan = NAN;
    const Vector3 eye{278, 273, -800}, at{278, 273, 0}, up{0, 1, 0};
    struct Case {
        const char* what;
        CameraSettings settings;
        const char* says;
    };
    const Case cases[] = {
        {"eye on the look-at point", {at, at, up, 45, 0.01f, 100}, "the eye lies on the look-at point"},
        {"eye on the look-at point, far out", {{1e30f, 0, 0}, {1e30f, 0, 0}, up, 45, 0.01f, 100},
         "the eye lies on the look-at point"},
        {"up along the view", {eye, at, {0, 0, 1}, 45, 0.01f, 100}, "up is parallel to the view direction"},
        {"up against the view", {eye, at, {0, 0, -3}, 45, 0.01f, 100}, "up is parallel to the view direction"},
        {"up along a slanted view", {{0, 0, 0}, {1, 2, 3}, {2, 4, 6}, 45, 0.01f, 100},
         "up is parallel to the view direction"},
        {"up zero", {eye, at, {0, 0, 0}, 45, 0.01f, 100}, "up is the zero vector"},
        {"up minus zero", {eye, at, {-0.0f, 0, -0.0f}, 45, 0.01f, 100}, "up is the zero vector"},
        {"fov 0", {eye, at, up, 0, 0.01f, 100}, "field of view"},
        {"fov -0", {eye, at, up, -0.0f, 0.01f, 100}, "field of view"},
        {"fov 180", {eye, at, up, 180, 0.01f, 100}, "field of view"},
        {"fov -1", {eye, at, up, -1, 0.01f, 100}, "field of view"},
        {"fov 200", {eye, at, up, 200, 0.01f, 100}, "field of view"},
        {"fov NaN", {eye, at, up, nan, 0.01f, 100}, "field of view"},
        {"fov inf", {eye, at, up, inf, 0.01f, 100}, "field of view"},
        // So small that its cotangent overflows float.
        {"fov 1e-40", {eye, at, up, 1e-40f, 0.01f, 100}, "cannot be inverted"},
        {"eye x NaN", {{nan, 273, -800}, at, up, 45, 0.01f, 100}, "the eye is not a finite point"},
        {"eye y inf", {{278, inf, -800}, at, up, 45, 0.01f, 100}, "the eye is not a finite point"},
        {"eye z -inf", {{278, 273, -inf}, at, up, 45, 0.01f, 100}, "the eye is not a finite point"},
        {"look-at x inf", {eye, {inf, 273, 0}, up, 45, 0.01f, 100}, "the look-at point is not a finite point"},
        {"look-at y NaN", {eye, {278, nan, 0}, up, 45, 0.01f, 100}, "the look-at point is not a finite point"},
        {"look-at z NaN", {eye, {278, 273, nan}, up, 45, 0.01f, 100}, "the look-at point is not a finite point"},
        {"up x inf", {eye, at, {inf, 1, 0}, 45, 0.01f, 100}, "up is not a finite direction"},
        {"up y NaN", {eye, at, {0, nan, 0}, 45, 0.01f, 100}, "up is not a finite direction"},
        {"up z -inf", {eye, at, {0, 1, -inf}, 45, 0.01f, 100}, "up is not a finite direction"},
        {"near 0", {eye, at, up, 45, 0, 100}, "near and far"},
        {"near negative", {eye, at, up, 45, -1, 100}, "near and far"},
        {"far at near", {eye, at, up, 45, 1, 1}, "near and far"},
        {"far inf", {eye, at, up, 45, 0.01f, inf}, "near and far"},
        {"near NaN", {eye, at, up, 45, nan, 100}, "near and far"},
        // Finite settings whose view-projection overflows float.
        {"eye at the edge of float", {{3e38f, 3e38f, 3e38f}, {0, 0, 0}, up, 45, 0.01f, 100}, "cannot be inverted"},
        // Not zero, but too short to normalise: the look-at matrix loses an axis.
        {"up almost along the view", {eye, at, {0, 1e-30f, 1}, 45, 0.01f, 100}, "cannot be inverted"},
        {"eye a hair from the look-at point", {{0, 0, 0}, {0, 0, 1e-40f}, up, 45, 0.01f, 100}, "cannot be inverted"},
    };
    for (const Case& c : cases) {
        const CameraOrError made = MakeCamera(c.settings, 64, 48);
        EXPECT_FALSE(made.camera) << c.what;
        EXPECT_NE(made.error.find(c.says), std::string::npos) << c.what << ": " << made.error;
    }
    EXPECT_FALSE(MakeCamera(kBuiltinCamera, 0, 10).camera);
    EXPECT_FALSE(MakeCamera(kBuiltinCamera, 10, -1).camera);
}

// Near the edges of what is refused, what is left is a camera whose matrices
// and inverse are finite.
TEST(Camera, MakeCameraAcceptsCamerasNearTheRefusals) {
    const Vector3 eye{278, 273, -800}, at{278, 273, 0}, up{0, 1, 0};
    struct Case {
        const char* what;
        CameraSettings settings;
    };
    const Case cases[] = {
        {"fov just above 0", {eye, at, up, 1e-3f, 0.01f, 100}},
        {"fov just below 180", {eye, at, up, 179.99f, 0.01f, 100}},
        {"up close to the view", {eye, at, {0, 1e-10f, 1}, 45, 0.01f, 100}},
        {"eye close to the look-at point", {{0, 0, 0}, {0, 0, 1e-15f}, up, 45, 0.01f, 100}},
        {"up short", {eye, at, {0, 1e-15f, 0}, 45, 0.01f, 100}},
        {"eye far out", {{3e30f, 0, 0}, {0, 0, 0}, up, 45, 0.01f, 100}},
        {"straight down", {{278, 540, 280}, {278, 0, 280}, {1, 0, 0}, 90, 0.01f, 100}},
    };
    for (const Case& c : cases) {
        const CameraOrError made = MakeCamera(c.settings, 64, 48);
        ASSERT_TRUE(made.camera) << c.what << ": " << made.error;
        for (const auto& row : made.camera->GetInvViewProj().m)
            for (const float v : row) EXPECT_TRUE(std::isfinite(v)) << c.what;
    }
}

}  // namespace
}  // namespace lumbox
