#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <vector>

#include "../support/room_scene.h"
#include "../support/whole_picture.h"
#include "cli/options.h"
#include "render/frame_buffer.h"
#include "render/picture_job.h"
#include "scene/builtin_scene.h"
#include "tool_runner.h"

namespace {

using testing_scene::Room;
using lumbox::CameraSettings;
using lumbox::kBuiltinCamera;
using lumbox::Vector3;
using namespace lumbox::cli;
using namespace lumbox::test;

ParseResult Parse(const QStringList& args) {
    std::vector<std::string> line{"lumbox-render"};
    for (const QString& arg : args) line.push_back(arg.toStdString());
    return ParseOptions(line);
}

bool SameBits(const CameraSettings& a, const CameraSettings& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

CameraSettings With(Vector3 CameraSettings::*field, Vector3 v) {
    CameraSettings s = kBuiltinCamera;
    s.*field = v;
    return s;
}

CameraSettings WithFov(float degrees) {
    CameraSettings s = kBuiltinCamera;
    s.fovDegrees = degrees;
    return s;
}

// What the built tool's --help gives as each camera option's default, the
// help's wrapping undone.
QString HelpDefault(const QString& help, const char* option) {
    const QString flat = QString(help).replace(QRegularExpression("\\s+"), " ");
    const QRegularExpression re(QStringLiteral("--%1 <[^>]+> [^(]*\\(default ([^)]+)\\)").arg(option));
    return re.match(flat).captured(1);
}

TEST(CameraOptions, GoodLinesSetTheCameraAndNothingElse) {
    struct Case {
        QStringList args;
        CameraSettings camera;
    };
    const std::vector<Case> cases = {
        {{}, kBuiltinCamera},
        {{"--eye", "1,2,3"}, With(&CameraSettings::eye, {1, 2, 3})},
        {{"--eye", "-1,-2,-3"}, With(&CameraSettings::eye, {-1, -2, -3})},  // a value may start with a dash
        {{"--eye=-1.5,2e2,.25"}, With(&CameraSettings::eye, {-1.5f, 200, 0.25f})},
        {{"--eye", "1.,-0,1E-2"}, With(&CameraSettings::eye, {1, -0.0f, 0.01f})},
        {{"--look-at", "0.1,0.2,0.3"}, With(&CameraSettings::lookAt, {0.1f, 0.2f, 0.3f})},
        {{"--look-at", "278,273,-799"}, With(&CameraSettings::lookAt, {278, 273, -799})},
        {{"--up", "0,-1,0"}, With(&CameraSettings::up, {0, -1, 0})},
        {{"--up", "1e-3,7,-2"}, With(&CameraSettings::up, {1e-3f, 7, -2})},
        // The largest float, and a value that rounds to it.
        {{"--up", "0,3.4028234663852886e38,0"}, With(&CameraSettings::up, {0, 3.4028234663852886e38f, 0})},
        {{"--fov", "1"}, WithFov(1)},
        {{"--fov", "179.5"}, WithFov(179.5f)},
        {{"--fov", "4.5e1"}, WithFov(45)},
        {{"--fov", "0.001"}, WithFov(0.001f)},
        {{"--eye", "278,273,-800", "--look-at", "278,273,0", "--up", "0,1,0", "--fov", "45"}, kBuiltinCamera},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ParseResult r = Parse(c.args);
        ASSERT_EQ(r.action, Action::kRender) << r.error;
        EXPECT_TRUE(SameBits(r.options.camera, c.camera));
        EXPECT_EQ(r.options.width, lumbox::kImageSize);
        EXPECT_EQ(r.options.samples, 1);
    }
}

// Numbers are plain decimal in any locale; a camera that MakeCamera refuses is
// refused at the line, with its reason.
TEST(CameraOptions, BadLinesAreRefusedSayingWhy) {
    struct Case {
        QStringList args;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"--eye", "1,2"}, "--eye takes three numbers X,Y,Z, not '1,2'"},
        {{"--eye", "1,2,3,4"}, "--eye takes three numbers X,Y,Z, not '1,2,3,4'"},
        {{"--eye", ""}, "--eye takes three numbers X,Y,Z, not ''"},
        {{"--eye", "1,,3"}, "not '1,,3'"},
        {{"--eye", "1,2,3,"}, "not '1,2,3,'"},
        {{"--eye", ",1,2,3"}, "not ',1,2,3'"},
        {{"--eye", "1, 2, 3"}, "not '1, 2, 3'"},
        {{"--eye", " 1,2,3"}, "not ' 1,2,3'"},
        {{"--eye", "1,2,3 "}, "not '1,2,3 '"},
        {{"--eye", "1;2;3"}, "not '1;2;3'"},
        {{"--eye", "+1,2,3"}, "not '+1,2,3'"},
        {{"--eye", "1,5,2,3"}, "not '1,5,2,3'"},  // no decimal comma
        {{"--eye", "0x10,0,0"}, "not '0x10,0,0'"},
        {{"--eye", "1e,0,0"}, "not '1e,0,0'"},
        {{"--eye", "1.5.5,0,0"}, "not '1.5.5,0,0'"},
        {{"--eye", "1,2,3m"}, "not '1,2,3m'"},
        {{"--eye", "inf,0,0"}, "not 'inf,0,0'"},
        {{"--eye", "0,-infinity,0"}, "not '0,-infinity,0'"},
        {{"--eye", "0,0,nan"}, "not '0,0,nan'"},
        {{"--look-at", "1e39,0,0"}, "--look-at takes three numbers X,Y,Z, not '1e39,0,0'"},  // past float
        {{"--look-at", "1e400,0,0"}, "not '1e400,0,0'"},  // past double
        {{"--up", "\xd9\xa1,2,3"}, "--up takes three numbers X,Y,Z"},  // a digit, but not an ASCII one
        {{"--fov", "0"}, "--fov takes a number of degrees between 0 and 180, both excluded, not '0'"},
        {{"--fov", "-0"}, "not '-0'"},
        {{"--fov", "180"}, "not '180'"},
        {{"--fov", "-1"}, "not '-1'"},
        {{"--fov", "180.00001"}, "not '180.00001'"},
        {{"--fov", "1e-50"}, "not '1e-50'"},  // 0 as a float
        {{"--fov", "nan"}, "not 'nan'"},
        {{"--fov", "inf"}, "not 'inf'"},
        {{"--fov", "45deg"}, "not '45deg'"},
        {{"--fov", "4 5"}, "not '4 5'"},
        {{"--fov", "45,0"}, "not '45,0'"},
        {{"--fov", ""}, "not ''"},
        // Well-formed numbers that make no camera.
        {{"--eye", "278,273,0"}, "--eye, --look-at, --up and --fov give no camera: the eye lies on the look-at point"},
        {{"--look-at", "278,273,-800"}, "give no camera: the eye lies on the look-at point"},
        {{"--up", "0,0,0"}, "give no camera: up is the zero vector"},
        {{"--up", "0,0,1"}, "give no camera: up is parallel to the view direction"},
        {{"--up", "0,0,-2"}, "give no camera: up is parallel to the view direction"},
        {{"--eye", "0,0,0", "--look-at", "1,1,0", "--up", "-3,-3,0"}, "up is parallel to the view direction"},
        {{"--up", "0,1e-30,1"}, "give no camera: the view cannot be inverted"},
        {{"--fov", "1e-40"}, "give no camera: the view cannot be inverted"},
        // Given twice, even alike.
        {{"--eye", "1,2,3", "--eye", "1,2,3"}, "--eye is given more than once ('1,2,3', '1,2,3'); give it once"},
        {{"--look-at=0,0,0", "--look-at", "1,1,1"}, "--look-at is given more than once ('0,0,0', '1,1,1')"},
        {{"--up", "0,1,0", "--up", "1,0,0"}, "--up is given more than once"},
        {{"--fov", "45", "--fov", "60"}, "--fov is given more than once ('45', '60'); give it once"},
        {{"--fov"}, "--fov needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ParseResult r = Parse(c.args);
        ASSERT_EQ(r.action, Action::kUsageError);
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    }
}

// The tool refuses a bad camera like any bad line: exit 2, one message in the
// program's style on stderr, nothing on stdout and no file.
TEST(CameraOptions, TheToolRefusesABadCameraAndWritesNothing) {
    const QTemporaryDir dir;
    const QStringList lines[] = {
        {"--eye", "1,2"},
        {"--fov", "180", "-o", "x.png"},
        {"--up", "0,0,1", "-o", "-"},
        {"--eye", "278,273,0", "--format", "exr"},
    };
    for (const QStringList& args : lines) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const RunResult r = RunTool(args, dir.path());
        EXPECT_EQ(r.code, 2);
        const QStringList err = r.err.split('\n');
        ASSERT_EQ(err.size(), 3) << r.err.toStdString();
        EXPECT_TRUE(err[0].startsWith("lumbox-render: --")) << r.err.toStdString();
        EXPECT_EQ(err[1], "lumbox-render: try 'lumbox-render --help' for the options");
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(Entries(dir.path()).isEmpty());
    }
}

// The defaults --help shows, typed back in, are the built-in camera, and
// through the tool they give the frozen pictures, as does the camera typed
// out by hand.
TEST(CameraOptions, TheBuiltInCameraTypedOutGivesTheFrozenPictures) {
    const QTemporaryDir dir;
    const RunResult help = RunTool({"--help"}, dir.path());
    ASSERT_EQ(help.code, 0);
    const QString text = QString::fromUtf8(help.out);
    const QStringList fromHelp = {"--eye",  HelpDefault(text, "eye"), "--look-at", HelpDefault(text, "look-at"),
                                  "--up",   HelpDefault(text, "up"),  "--fov",     HelpDefault(text, "fov")};
    const QStringList byHand = {"--eye", "278,273,-800", "--look-at", "278,273,0", "--up", "0,1,0", "--fov", "45"};
    EXPECT_EQ(fromHelp, byHand);

    const ParseResult parsed = Parse(fromHelp);
    ASSERT_EQ(parsed.action, Action::kRender) << parsed.error;
    EXPECT_TRUE(SameBits(parsed.options.camera, kBuiltinCamera));

    for (const QStringList& camera : {fromHelp, byHand}) {
        SCOPED_TRACE(camera.join(' ').toStdString());
        const RunResult one = RunTool(QStringList{"-q", "--sha256", "-o", "one.png"} + camera, dir.path());
        ASSERT_EQ(one.code, 0) << one.err.toStdString();
        EXPECT_EQ(one.out, QByteArray("frame buffer sha256 " LUMBOX_PICTURE_SHA256 "\n"));
        const RunResult four =
            RunTool(QStringList{"-q", "--sha256", "--samples", "4", "-o", "four.png"} + camera, dir.path());
        ASSERT_EQ(four.code, 0) << four.err.toStdString();
        EXPECT_EQ(four.out, QByteArray("pixel bytes sha256 " LUMBOX_PICTURE_4_SAMPLES_SHA256 "\n"));
    }
}

// Only the built-in camera's 256 x 256 picture is the dialog's frame buffer;
// through another camera the hash is that of the picture's R, G, B bytes and
// says so.
TEST(CameraOptions, AnotherCameraIsNeverCalledTheFrameBuffer) {
    const QTemporaryDir dir;
    const QStringList camera = {"--eye", "278,273,-801"};
    const RunResult hashed = RunTool(QStringList{"-q", "--sha256", "--format", "ppm", "-o", "x.ppm"} + camera, dir.path());
    ASSERT_EQ(hashed.code, 0) << hashed.err.toStdString();
    const QByteArray pixels = PpmPixels(ReadAll(dir.filePath("x.ppm")), 256, 256);
    ASSERT_FALSE(pixels.isEmpty());
    const QByteArray expected = QCryptographicHash::hash(pixels, QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(hashed.out, "pixel bytes sha256 " + expected + "\n");
}

// Another camera reaches the picture: the tool's bytes are those of the
// core's job through that camera, and not the room's usual view.
TEST(CameraOptions, AnotherCameraIsTheOneThePictureIsRenderedThrough) {
    constexpr int w = 40, h = 30;
    const CameraSettings camera{{100, 400, -300}, {300, 200, 300}, {0.2f, 1, 0}, 70, 0.01f, 100};
    const QTemporaryDir dir;
    const RunResult r = RunTool({"-q", "--size", "40x30", "--samples", "2", "--format", "ppm", "-o", "-", "--eye",
                                 "100,400,-300", "--look-at", "300,200,300", "--up", "0.2,1,0", "--fov", "70"},
                                dir.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray pixels = PpmPixels(r.out, w, h);
    ASSERT_EQ(pixels.size(), w * h * 3);

    lumbox::BuildScene();
    const std::vector<float> expected =
        testing_picture::RenderJob(lumbox::PictureJob(Room(), w, h, 2, true, camera), 1);
    const std::vector<float> room = testing_picture::RenderJob(lumbox::PictureJob(Room(), w, h, 2, true), 1);
    lumbox::DestroyScene();
    int wrong = 0, likeTheRoom = 0;
    for (int i = 0; i < w * h * 3; ++i) {
        wrong += std::uint8_t(pixels[i]) != lumbox::ChannelToByte(expected[std::size_t(i)]);
        likeTheRoom += std::uint8_t(pixels[i]) == lumbox::ChannelToByte(room[std::size_t(i)]);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_LT(likeTheRoom, w * h * 3 / 2);
}

}  // namespace
