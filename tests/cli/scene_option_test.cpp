// lumbox-render --scene and --light: good and bad files, what reaches the
// picture, and that nothing is written when the scene is refused.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../support/whole_picture.h"
#include "open/open_scene.h"
#include "render/frame_buffer.h"
#include "render/picture_job.h"
#include "tool_runner.h"

namespace {

using namespace lumbox;
using namespace lumbox::test;

constexpr const char* kTriangle = "v -1 0 0\nv 1 0 0\nv 0 1.5 0\nf 1 2 3\n";

// The files of the cases, by name, in a fresh folder.
void WriteFiles(const QString& dir) {
    const std::pair<const char*, QByteArray> files[] = {
        {"good.obj", kTriangle},
        {"warned.obj", QByteArray("mtllib warned.mtl\nvt 0 0\n") + kTriangle + "l 1 2\n"},
        {"warned.mtl", "newmtl a\nmap_Kd t.png\n"},
        {"no_mtl.obj", QByteArray("mtllib gone.mtl\n") + kTriangle},
        {"short.obj", "v 0 0\nf 1 2 3\n"},
        {"no_faces.obj", "v 0 0 0\nv 1 0 0\n"},
        {"out_of_range.obj", "v 0 0 0\nf 1 2 9\n"},
        {"not_finite.obj", "v 0 0 nan\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
    };
    for (const auto& [name, bytes] : files) ASSERT_TRUE(WriteAll(QDir(dir).filePath(name), bytes)) << name;
    ASSERT_TRUE(QDir(dir).mkdir("folder.obj"));
}

TEST(SceneOption, FilesGiveTheirExitAndMessage) {
    const struct {
        QStringList args;
        int code;
        QStringList err;  // each line of stderr starts so; none for none
        bool written;
    } cases[] = {
        {{"--scene", "good.obj"}, 0, {}, true},
        {{"--scene", "good.obj", "--light", "0,5,5", "--eye", "0,1,6"}, 0, {}, true},
        {{"--scene", "warned.obj"},
         0,
         {"lumbox-render: warned.obj:2: warning: ", "lumbox-render: warned.obj:7: warning: ",
          "lumbox-render: warned.mtl: warning: textures ignored"},
         true},
        {{"--scene", "no_mtl.obj"}, 0, {"lumbox-render: gone.mtl: warning: "}, true},
        {{"--scene", "missing.obj"}, 1, {"lumbox-render: missing.obj: "}, false},
        {{"--scene", "folder.obj"}, 1, {"lumbox-render: folder.obj: "}, false},
        {{"--scene", "short.obj"}, 2, {"lumbox-render: short.obj:1: "}, false},
        {{"--scene", "no_faces.obj"}, 2, {"lumbox-render: no_faces.obj"}, false},
        {{"--scene", "out_of_range.obj"}, 2, {"lumbox-render: out_of_range.obj:2: "}, false},
        {{"--scene", "not_finite.obj"}, 2, {"lumbox-render: not_finite.obj:1: "}, false},
        // The file's camera overridden into one that cannot be.
        {{"--scene", "good.obj", "--eye", "0,0.5,0", "--look-at", "0,0.5,0"}, 2, {"lumbox-render: the camera of "}, false},
        {{"--scene", "good.obj", "--light", "0,5"},
         2,
         {"lumbox-render: --light takes three numbers X,Y,Z, not '0,5'", "lumbox-render: try "},
         false},
        {{"--light", "0,5,5"}, 2, {"lumbox-render: --light is for a scene file", "lumbox-render: try "}, false},
        {{"--scene", ""}, 2, {"lumbox-render: --scene needs a file name", "lumbox-render: try "}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const QTemporaryDir dir;
        WriteFiles(dir.path());
        const QStringList before = Entries(dir.path());
        const RunResult r = RunTool(QStringList{"-q", "-o", "out.png"} + c.args, dir.path());
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        QStringList lines = r.err.split('\n');
        ASSERT_EQ(lines.takeLast(), "") << "stderr ends in a newline";
        ASSERT_EQ(lines.size(), c.err.size()) << r.err.toStdString();
        for (int i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].startsWith(c.err[i])) << lines[i].toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        QStringList expected = before;
        if (c.written) expected << "out.png";
        expected.sort();
        QStringList entries = Entries(dir.path());
        entries.sort();
        EXPECT_EQ(entries, expected);
    }
}

// The tool's pixels are the core's picture of the opened scene, through the
// file's framing or the line's eye, lit from the file's default or --light;
// a scene's hash is never called the frame buffer's.
TEST(SceneOption, ThePictureIsTheCoresPictureOfTheScene) {
    constexpr int w = 40, h = 30;
    const QTemporaryDir dir;
    WriteFiles(dir.path());
    const struct {
        QStringList args;
        std::optional<Vector3> eye, light;
    } cases[] = {
        {{}, std::nullopt, std::nullopt},
        {{"--eye", "1,2,5"}, Vector3{1, 2, 5}, std::nullopt},
        {{"--light", "-3,1,2"}, std::nullopt, Vector3{-3, 1, 2}},
    };
    std::vector<QByteArray> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const RunResult r = RunTool(QStringList{"-q", "--sha256", "--size", "40x30", "-o", "x.ppm", "--scene",
                                                "good.obj", "--threads", "3"} +
                                        c.args,
                                    dir.path());
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QByteArray pixels = PpmPixels(ReadAll(dir.filePath("x.ppm")), w, h);
        ASSERT_FALSE(pixels.isEmpty());
        EXPECT_EQ(r.out, "pixel bytes sha256 " + QCryptographicHash::hash(pixels, QCryptographicHash::Sha256).toHex() + "\n");

        OpenOptions options;
        options.light = c.light;
        OpenedScene opened = OpenScene(dir.filePath("good.obj").toStdString(), options);
        ASSERT_TRUE(opened.Ok());
        Scene& scene = *opened.scene;
        CameraSettings camera = scene.camera;
        if (c.eye) camera.eye = *c.eye;
        FitPlanes(scene, camera.eye);
        const std::vector<float> image = testing_picture::RenderJob(PictureJob(scene, w, h, 1, true, camera), 2);
        QByteArray expected;
        for (float v : image) expected.append(char(ChannelToByte(v)));
        EXPECT_EQ(pixels, expected);
        for (const QByteArray& other : seen) EXPECT_NE(pixels, other) << "the option reaches the picture";
        seen.push_back(pixels);
    }
}

TEST(SceneOption, HelpListsTheNewOptions) {
    const QTemporaryDir dir;
    const RunResult help = RunTool({"--help"}, dir.path());
    ASSERT_EQ(help.code, 0);
    const QString text = QString::fromUtf8(help.out);
    EXPECT_TRUE(text.contains("--scene <FILE>"));
    EXPECT_TRUE(text.contains("--light <X,Y,Z>"));
}

}  // namespace
