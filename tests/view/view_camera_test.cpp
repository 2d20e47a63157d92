// The viewer's motion unit and its lumbox-render command line, without a window.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "render/scene_mesh.h"
#include "scene/builtin_scene.h"
#include "scene/light.h"
#include "view/render_command.h"
#include "view/view_camera.h"
#include "../support/room_scene.h"

namespace lumbox::view {
namespace {

// A scene of two triangles spanning the box from lo to hi.
Scene MeshScene(const Vector3& lo, const Vector3& hi) {
    Mesh mesh;
    mesh.positions = {lo, {hi.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, hi};
    mesh.faces = {{{0, 1, 2}, {-1, -1, -1}, 0}, {{1, 2, 3}, {-1, -1, -1}, 0}};
    mesh.materials = {Material{{0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, 1}};
    return Scene{SceneLists(), PlainLight(hi), {0, 0, 0}, 1, 1, kBuiltinCamera,
                 std::make_shared<const SceneMesh>(std::move(mesh), 1)};
}

TEST(SceneSizeTest, TheRoomIsItsWallsDiagonal) {
    const double walls = std::sqrt(556.0 * 556.0 + 548.8 * 548.8 + 559.2 * 559.2);
    EXPECT_NEAR(SceneSize(testing_scene::Room()), walls, 1e-3);
}

struct SizeCase {
    const char* name;
    Vector3 lo, hi;
    double size;  // the diagonal motion is measured in
};

// From a model of a millimetre to one of a hundred kilometres motion keeps
// its share of the model; a model that is one point, or smaller than a
// millionth of its distance from the origin (at least 1), moves by that
// millionth, never by nothing.
const SizeCase kSizes[] = {
    {"unit cube", {0, 0, 0}, {1, 1, 1}, std::sqrt(3.0)},
    {"millimetre cube", {0, 0, 0}, {1e-3f, 1e-3f, 1e-3f}, 1e-3 * std::sqrt(3.0)},
    {"micron cube, below the floor", {0, 0, 0}, {1e-6f, 1e-6f, 1e-6f}, 2e-6},
    {"flat and far", {1000, 1000, 5}, {1004, 1003, 5}, 5},
    {"100 km", {-5e4f, -5e4f, -5e4f}, {5e4f, 5e4f, 5e4f}, 1e5 * std::sqrt(3.0)},
    {"a point at the origin", {0, 0, 0}, {0, 0, 0}, 2e-6},
    {"a point far out", {0, 3e6f, 0}, {0, 3e6f, 0}, 6},
};

TEST(SceneSizeTest, ALoadedSceneMovesByItsBounds) {
    for (const SizeCase& c : kSizes) {
        const Scene scene = MeshScene(c.lo, c.hi);
        EXPECT_NEAR(SceneSize(scene), c.size, c.size * 1e-6) << c.name;
    }
}

TEST(SceneSizeTest, ADollyStopsAThousandthOfTheSceneShort) {
    for (const SizeCase& c : kSizes) {
        const float size = SceneSize(MeshScene(c.lo, c.hi));
        CameraSettings camera = kBuiltinCamera;
        camera.lookAt = c.hi;
        camera.eye = {c.hi.x, c.hi.y, c.hi.z + 10 * size};
        for (int i = 0; i < 200; ++i) camera = Dolly(camera, 0.5, size);
        const double left = double(camera.eye.z) - c.hi.z;
        EXPECT_GT(left, 0) << c.name;
        EXPECT_NEAR(left, 1e-3 * size, 1e-3 * size * 1e-3 + std::abs(c.hi.z) * 1.2e-7) << c.name;
    }
}

TEST(CameraRefusalTest, OnlyACameraMakeCameraRefusesIsNamed) {
    EXPECT_EQ(CameraRefusal(testing_scene::Room()), "");
    Scene scene = MeshScene({0, 0, 0}, {1, 1, 1});
    scene.camera.eye = {0, 0, 5};
    scene.camera.lookAt = {0, 0, 0};
    EXPECT_EQ(CameraRefusal(scene), "");
    scene.camera.lookAt = scene.camera.eye;  // no view direction
    EXPECT_EQ(CameraRefusal(scene).rfind("its camera is refused: ", 0), 0u) << CameraRefusal(scene);
    scene.camera.lookAt = {0, 0, 0};
    scene.camera.up = {0, 0, 1};  // along the view direction
    EXPECT_NE(CameraRefusal(scene), "");
}

struct WordCase {
    const char* text;
    const char* word;
};

TEST(RenderCommandTest, FileNamesAreOneShellWord) {
    const WordCase cases[] = {
        {"/home/ann/torus.obj", "/home/ann/torus.obj"},
        {"/srv/a-b_c,d:e+f@g%h=i.glb", "/srv/a-b_c,d:e+f@g%h=i.glb"},
        {"/home/ann/my model.obj", "'/home/ann/my model.obj'"},
        {"/home/ann/ann's.obj", "'/home/ann/ann'\\''s.obj'"},
        {"/tmp/$(rm -rf ~)`x`;|&*?[]{}<>!#\"\\.obj", "'/tmp/$(rm -rf ~)`x`;|&*?[]{}<>!#\"\\.obj'"},
        {"/tmp/line\nbreak.obj", "'/tmp/line\nbreak.obj'"},
        {"/tmp/caf\xc3\xa9.obj", "'/tmp/caf\xc3\xa9.obj'"},
        {"", "''"},
    };
    for (const WordCase& c : cases) EXPECT_EQ(ShellWord(c.text), c.word) << c.text;
}

TEST(RenderCommandTest, ALoadedSceneIsNamedFirst) {
    const std::string room = RenderCommand(kBuiltinCamera, 64, 48, 4);
    EXPECT_EQ(room, "lumbox-render --size 64x48 --samples 4 --eye 278,273,-800 --look-at 278,273,0 --up 0,1,0 --fov 45");
    EXPECT_EQ(RenderCommand(kBuiltinCamera, 64, 48, 4, "/m/a b.obj"),
              "lumbox-render --scene '/m/a b.obj'" + room.substr(std::string("lumbox-render").size()));
}

}  // namespace
}  // namespace lumbox::view
