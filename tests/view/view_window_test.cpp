/*
 * Drives a live viewer window with keys, drags, the wheel, drops and scene files, and compares
 * what it shows with pictures rendered directly through PictureJob's tiles. A test acts on the
 * window, lets the event loop run until the window's shown frame carries the wanted generation and
 * sample count, and then reads the camera, size and pixels of that frame. The generation ties a
 * frame to the camera it was made for, so a picture left over from an earlier camera is not taken
 * for the new one. The room scene is built once before the first test and shared by the windows of
 * all of them, while each test makes its own window. Saved pictures are also compared byte for
 * byte with what the printed lumbox-render command writes.
 */
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "../support/room_scene.h"
#include "open/open_scene.h"
#include "render/frame_buffer.h"
#include "render/picture_job.h"
#include "scene/builtin_scene.h"
#include "view/view_camera.h"
#include "view/render_command.h"
#include "view/view_main_window.h"
#include "view/view_window.h"

using namespace lumbox;
using namespace lumbox::view;

namespace {

// Only turns a hang into a failure; every wait ends on an event.
constexpr int kLimitMs = 120000;

// What one frame showed, copied when the window announced it.
struct Seen {
    // Frames with the same generation belong together; a camera move by key raises it by one, so
    // it tells old pictures from new where the sample count alone cannot.
    quint64 generation;
    int samples;
    CameraSettings camera;
    int width, height;
    // One 0xffRRGGBB word per pixel, row after row from the top. It is a copy, since the window's
    // own frame changes as later passes are shown.
    std::vector<std::uint32_t> pixels;
};

// Records every frame the window shows.
struct Recorder {
    std::vector<Seen> frames;
    // Only frames shown after this point are recorded, so build it before the wait whose frames
    // matter. The connection holds this object's address: a Recorder must stay where it was built
    // and still exist whenever the window announces a frame.
    explicit Recorder(ViewWindow& w) {
        QObject::connect(&w, &ViewWindow::frameShown, &w, [this, &w](quint64 generation, int samples) {
            const ViewFrame& f = w.Shown();
            frames.push_back({generation, samples, f.camera, f.width, f.height, f.pixels});
        });
    }
    bool Has(const std::function<bool(const Seen&)>& wanted) const {
        for (const Seen& s : frames)
            if (wanted(s)) return true;
        return false;
    }
};

// Runs the event loop between checks of done, which is how frames and load results reach the
// window at all; a plain sleep would see nothing change. Returns false when the limit passes
// first.
bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kLimitMs); }

// Both conditions are needed: right after a move the old picture may already have the wanted
// sample count. The count is compared for equality, so a picture that has gone past it does not
// end the wait.
bool WaitForStill(const ViewWindow& w, int samples) {
    return WaitFor([&] { return w.Shown().generation == w.Generation() && w.Shown().samples == samples; });
}

// The k-sample render of camera through RenderTile, as the viewer's words.
std::vector<std::uint32_t> Rendered(const CameraSettings& camera, int width, int height, int samples) {
    const auto job = std::make_unique<PictureJob>(testing_scene::Room(), width, height, samples, true, camera);
    // One buffer of a full tile serves every tile; a partial tile at the right or bottom edge
    // fills only the front of it.
    std::vector<float> tile(PictureJob::kTileSize * PictureJob::kTileSize * 3);
    // Widened before the multiplication, so that the product is not formed in int.
    std::vector<std::uint32_t> words(std::size_t(width) * height);
    for (int t = 0; t < job->TileCount(); ++t) {
        const TileRect r = job->Tile(t);
        job->RenderTile(r, tile.data());
        const float* rgb = tile.data();
        // The tile's floats are packed by the tile's own width, so rgb simply runs on, while the
        // target is indexed by the whole picture: in a picture 75 wide, pixel x = 3, y = 2 goes to
        // word 2 * 75 + 3 = 153.
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x, rgb += 3)
                words[std::size_t(y) * width + x] = 0xff000000u | std::uint32_t(ChannelToByte(rgb[0])) << 16 |
                                                    std::uint32_t(ChannelToByte(rgb[1])) << 8 |
                                                    ChannelToByte(rgb[2]);
    }
    return words;
}

double Distance(const Vector3& a, const Vector3& b) {
    // The components are subtracted as floats and only the squares and their sum are doubles, so
    // float rounding stays in the result; callers that compare distances need a tolerance.
    return std::sqrt(double(a.x - b.x) * (a.x - b.x) + double(a.y - b.y) * (a.y - b.y) + double(a.z - b.z) * (a.z - b.z));
}

// The picture's size for a window of logical size: its device pixels (the
// HiDPI run sets QT_SCALE_FACTOR).
QSize DeviceSize(const ViewWindow& w, QSize logical) {
    // Each side is rounded by itself, halves away from zero: at a ratio of 1.5, 75 x 70 becomes
    // 112.5 x 105 and so 113 x 105. The window has to round alike, or the size comparisons in the
    // tests fail.
    const double ratio = w.devicePixelRatioF();
    return {int(std::lround(logical.width() * ratio)), int(std::lround(logical.height() * ratio))};
}

// Exact on purpose: a point that a move must leave alone has to keep its very bits, so one
// recomputed with a rounding error counts as moved.
bool Same(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A tetrahedron of unit edges along the axes, without a camera, naming an
// MTL file that is not there: one warning.
const QByteArray kTetrahedron("mtllib gone.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
                              "f 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
const QByteArray kBadIndex("v 0 0 0\nf 1 2 3\n");

// Scene files in a folder of their own, its name with a space and a quote
// in it, as a user's may have.
struct SceneFolder {
    // The X's are replaced to make a name of its own for each run. The folder is deleted with this
    // object, so it must outlive every use of the files in it.
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/lumbox view's-XXXXXX")};
    // Returns the full path, or an empty string when the file could not be written whole. The file
    // is closed, and so flushed, on return, before a caller can open it.
    QString Write(const QString& name, const QByteArray& text) const {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) return {};
        return file.fileName();
    }
};

// Opens path in w and waits until it is shown; false if it is not.
bool OpenAndWait(ViewWindow& w, const QString& path) {
    // The spy comes before Open so that the signal cannot be missed. The path is compared only
    // once the wait has succeeded, because first() on an empty list is not allowed; the comparison
    // also fails if another file than the one asked for was opened.
    QSignalSpy opened(&w, &ViewWindow::sceneOpened);
    w.Open(path);
    return WaitFor([&] { return opened.count() == 1 && !w.Loading(); }) && opened.first().first().toString() == path;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared here. A slot whose name ends in
// _data fills a table first, and its namesake then runs once for each row.
class ViewWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before the first test; the scene then stays until cleanupTestCase, after the last
    // one. No window may outlive it, which holds because each test destroys its own.
    void initTestCase() { BuildScene(); }
    void cleanupTestCase() { DestroyScene(); }

    void keysMoveTheCameraAsTheHelpSays_data();
    void keysMoveTheCameraAsTheHelpSays();
    void keysToggleTheHelpAndTheOverlay();
    void dragsChangeThePicture();
    void stillPicturesAreTheRenderOfTheirSampleCount();
    void aMoveDuringAccumulationRestartsIt();
    void resizeRendersAtTheNewSize();
    void closingMidFrameIsClean();
    void theCommandLineReproducesTheSavedPicture_data();
    void theCommandLineReproducesTheSavedPicture();
    void anOpenedFileIsShownThroughItsCamera();
    void aFileThatCannotBeOpenedLeavesTheScene();
    void aSecondOpenWhileLoadingWins();
    void dropsOpenOneLocalFile_data();
    void dropsOpenOneLocalFile();
    void theProgramsWindowHasAFileMenuAndTheTitle();
};

using Check = std::function<QString(const CameraSettings& before, const CameraSettings& after)>;
// Lets a Check be stored in a test table, whose cells are kept as QVariant. It has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Check)

// The room's diagonal, from its walls: 556 x 548.8 x 559.2.
const double kRoom = std::sqrt(556.0 * 556.0 + 548.8 * 548.8 + 559.2 * 559.2);

// A flight of a share of the room along one world axis (the built-in camera
// looks along +z, up is +y, and the red wall at x = 556 is on the left).
Check Flies(int axis, int sign) {
    // Gives an empty string when the move is right and otherwise what was wrong with it. axis and
    // sign are captured by value because the function is called long after Flies has returned.
    return [axis, sign](const CameraSettings& b, const CameraSettings& a) -> QString {
        const float db[3] = {a.eye.x - b.eye.x, a.eye.y - b.eye.y, a.eye.z - b.eye.z};
        const float dl[3] = {a.lookAt.x - b.lookAt.x, a.lookAt.y - b.lookAt.y, a.lookAt.z - b.lookAt.z};
        for (int i = 0; i < 3; ++i) {
            // Eye and look-at point must shift alike on all three axes, or the view would have
            // turned; off the flight axis the shift must be zero up to float rounding.
            if (std::abs(db[i] - dl[i]) > 1e-3f) return "eye and look-at point moved apart";
            if (i != axis && std::abs(db[i]) > 1e-3f) return QString("moved along axis %1").arg(i);
        }
        // Multiplying by sign makes the wanted direction positive, so a flight the wrong way falls
        // below the lower bound. The room's diagonal is about 960.7, which allows steps between
        // about 4.8 and 96; a step of 0.02 of it is 19.2. Written as a negated test, it also
        // rejects a NaN.
        const double step = db[axis] * sign;
        if (!(step > 0.005 * kRoom && step < 0.1 * kRoom)) return QString("step %1 is no share of the room").arg(db[axis]);
        return {};
    };
}

// The eye stays, the look-at point moves along axis by sign.
Check Turns(int axis, int sign) {
    return [axis, sign](const CameraSettings& b, const CameraSettings& a) -> QString {
        if (!Same(a.eye, b.eye)) return "the eye moved";
        const float d[3] = {a.lookAt.x - b.lookAt.x, a.lookAt.y - b.lookAt.y, a.lookAt.z - b.lookAt.z};
        // Only the direction along this axis is checked. Turning swings the look-at point on an
        // arc, so its other coordinates may change as well.
        if (!(d[axis] * sign > 0)) return QString("look-at moved %1 along axis %2").arg(d[axis]).arg(axis);
        return {};
    };
}

// The look-at point stays, the eye keeps its distance and moves along axis by sign.
Check Orbits(int axis, int sign) {
    return [axis, sign](const CameraSettings& b, const CameraSettings& a) -> QString {
        if (!Same(a.lookAt, b.lookAt)) return "the look-at point moved";
        // The eye is rotated in floats, whose neighbours lie about 3e-5 to 6e-5 apart between 256
        // and 1024, so the distance can only be kept within a tolerance, whereas the look-at point
        // is held exactly.
        if (std::abs(Distance(a.eye, a.lookAt) - Distance(b.eye, b.lookAt)) > 1e-2) return "the distance changed";
        const float d[3] = {a.eye.x - b.eye.x, a.eye.y - b.eye.y, a.eye.z - b.eye.z};
        if (!(d[axis] * sign > 0)) return QString("eye moved %1 along axis %2").arg(d[axis]).arg(axis);
        return {};
    };
}

// Eye and look-at point move together along axis by sign.
Check Pans(int axis, int sign) {
    return [axis, sign](const CameraSettings& b, const CameraSettings& a) -> QString {
        const float de[3] = {a.eye.x - b.eye.x, a.eye.y - b.eye.y, a.eye.z - b.eye.z};
        const float dl[3] = {a.lookAt.x - b.lookAt.x, a.lookAt.y - b.lookAt.y, a.lookAt.z - b.lookAt.z};
        for (int i = 0; i < 3; ++i)
            if (std::abs(de[i] - dl[i]) > 1e-2f) return "eye and look-at point moved apart";
        // The size of a pan is left free; only its direction and the equal shift of both points
        // are fixed.
        if (!(de[axis] * sign > 0)) return QString("moved %1 along axis %2").arg(de[axis]).arg(axis);
        return {};
    };
}

// A sign of +1 stands for towards and -1 for away. With the distance going from 100 to 90 the
// difference is +10, which passes for +1 and fails for -1; no change at all fails for both.
Check Dollies(int sign) {
    return [sign](const CameraSettings& b, const CameraSettings& a) -> QString {
        if (!Same(a.lookAt, b.lookAt)) return "the look-at point moved";
        if (!((Distance(b.eye, b.lookAt) - Distance(a.eye, a.lookAt)) * sign > 0)) return "wrong way";
        return {};
    };
}

// Each row ties a key to the piece of help text that describes it and to the movement it must
// cause, so help and behaviour cannot drift apart unnoticed. The cells must have exactly the types
// of their columns, hence the casts of the key enums to int and the functions that return a Check
// rather than a bare lambda.
void ViewWindowTest::keysMoveTheCameraAsTheHelpSays_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("helpLine");
    QTest::addColumn<Check>("check");
    // The arrows share their key codes across three moves; only the modifier decides between
    // turning, orbiting and panning.
    const int none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    QTest::newRow("W") << int(Qt::Key_W) << none << "W S\tfly forward" << Flies(2, +1);
    QTest::newRow("S") << int(Qt::Key_S) << none << "W S\tfly forward, back" << Flies(2, -1);
    QTest::newRow("A") << int(Qt::Key_A) << none << "A D\tfly left" << Flies(0, +1);
    QTest::newRow("D") << int(Qt::Key_D) << none << "A D\tfly left, right" << Flies(0, -1);
    QTest::newRow("Q") << int(Qt::Key_Q) << none << "Q E\tfly down" << Flies(1, -1);
    QTest::newRow("E") << int(Qt::Key_E) << none << "Q E\tfly down, up" << Flies(1, +1);
    QTest::newRow("Left") << int(Qt::Key_Left) << none << "Arrows\tturn" << Turns(0, +1);
    QTest::newRow("Right") << int(Qt::Key_Right) << none << "Arrows\tturn" << Turns(0, -1);
    QTest::newRow("Up") << int(Qt::Key_Up) << none << "Arrows\tturn" << Turns(1, +1);
    QTest::newRow("Down") << int(Qt::Key_Down) << none << "Arrows\tturn" << Turns(1, -1);
    QTest::newRow("Shift+Left") << int(Qt::Key_Left) << shift << "Shift+arrows\torbit" << Orbits(0, +1);
    QTest::newRow("Shift+Right") << int(Qt::Key_Right) << shift << "Shift+arrows\torbit" << Orbits(0, -1);
    QTest::newRow("Shift+Up") << int(Qt::Key_Up) << shift << "Shift+arrows\torbit" << Orbits(1, +1);
    QTest::newRow("Ctrl+Left") << int(Qt::Key_Left) << ctrl << "Ctrl+arrows\tpan" << Pans(0, +1);
    QTest::newRow("Ctrl+Down") << int(Qt::Key_Down) << ctrl << "Ctrl+arrows\tpan" << Pans(1, -1);
    QTest::newRow("+") << int(Qt::Key_Plus) << none << "+ and -\tdolly towards" << Dollies(+1);
    QTest::newRow("-") << int(Qt::Key_Minus) << none << "+ and -\tdolly towards or away" << Dollies(-1);
}

void ViewWindowTest::keysMoveTheCameraAsTheHelpSays() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, helpLine);
    QFETCH(Check, check);
    QVERIFY2(ViewWindow::HelpText().contains(helpLine), qPrintable(helpLine));

    ViewWindow w(testing_scene::Room(), 1, 2);
    w.resize(64, 48);
    w.show();
    const CameraSettings before = w.Camera();
    const quint64 generation = w.Generation();
    QTest::keyClick(&w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Exactly one step: keyClick sends a press and a release, and only one of the two may move the
    // camera. The click is handled before it returns, so no frame has to be awaited here.
    QCOMPARE(w.Generation(), generation + 1);
    const QString fault = check(before, w.Camera());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    // R returns to the scene's camera, the room's built-in one, from wherever the key led.
    QVERIFY(ViewWindow::HelpText().contains("R\treturn to the scene's camera"));
    QTest::keyClick(&w, Qt::Key_R);
    QVERIFY(SameCamera(w.Camera(), kBuiltinCamera));
}

void ViewWindowTest::keysToggleTheHelpAndTheOverlay() {
    ViewWindow w(testing_scene::Room(), 1, 2);
    w.resize(64, 48);
    w.show();
    const quint64 generation = w.Generation();
    QVERIFY(!w.HelpShown());
    // The keys are crossed so that each acts on a state another one set: F1 opens and Escape
    // closes, then the question mark opens and F1 closes. The overlay is likewise switched on with
    // O and off with Tab.
    QTest::keyClick(&w, Qt::Key_F1);
    QVERIFY(w.HelpShown());
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(!w.HelpShown());
    QTest::keyClick(&w, Qt::Key_Question, Qt::ShiftModifier);
    QVERIFY(w.HelpShown());
    QTest::keyClick(&w, Qt::Key_F1);
    QVERIFY(!w.HelpShown());
    QVERIFY(!w.OverlayShown());
    QTest::keyClick(&w, Qt::Key_O);
    QVERIFY(w.OverlayShown());
    QTest::keyClick(&w, Qt::Key_Tab);
    QVERIFY(!w.OverlayShown());
    QCOMPARE(w.Generation(), generation);  // none of them moves the camera
    QVERIFY(!w.windowTitle().isEmpty());
    QVERIFY(!w.accessibleName().isEmpty());
}

void ViewWindowTest::dragsChangeThePicture() {
    ViewWindow w(testing_scene::Room(), 1, 4);
    w.resize(160, 120);
    w.show();
    Recorder seen(w);
    QVERIFY(WaitForStill(w, 1));
    // Copied, because Shown() gives another picture once the drag has been rendered.
    const std::vector<std::uint32_t> first = w.Shown().pixels;
    const CameraSettings start = w.Camera();

    QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, QPoint(80, 60));
    QTest::mouseMove(&w, QPoint(110, 50));
    QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, QPoint(110, 50));
    // The left button orbits: the look-at point stays bit for bit and only the eye moves. The
    // right button below is told apart from it by moving the look-at point too.
    QVERIFY(Same(w.Camera().lookAt, start.lookAt));
    QVERIFY(!Same(w.Camera().eye, start.eye));
    QVERIFY(WaitForStill(w, 1));
    QVERIFY(w.Shown().pixels != first);
    const std::vector<std::uint32_t> orbited = w.Shown().pixels;

    const CameraSettings orbitedCamera = w.Camera();
    QTest::mousePress(&w, Qt::RightButton, Qt::NoModifier, QPoint(80, 60));
    QTest::mouseMove(&w, QPoint(60, 70));
    QTest::mouseRelease(&w, Qt::RightButton, Qt::NoModifier, QPoint(60, 70));
    QVERIFY(!Same(w.Camera().lookAt, orbitedCamera.lookAt));
    QVERIFY(WaitForStill(w, 1));
    QVERIFY(w.Shown().pixels != orbited);

    const CameraSettings panned = w.Camera();
    // An angle delta of 120 is one notch of an ordinary wheel, in eighths of a degree, turned away
    // from the user. The event is sent rather than posted, so the camera has already changed on
    // the line after it.
    QWheelEvent wheel(QPointF(80, 60), w.mapToGlobal(QPointF(80, 60)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &wheel);
    QVERIFY(Distance(w.Camera().eye, w.Camera().lookAt) < Distance(panned.eye, panned.lookAt));

    // Frames came in the order of their cameras: none older after a newer one.
    for (std::size_t i = 1; i < seen.frames.size(); ++i) QVERIFY(seen.frames[i].generation >= seen.frames[i - 1].generation);
}

void ViewWindowTest::stillPicturesAreTheRenderOfTheirSampleCount() {
    constexpr int kSamples = 6;
    ViewWindow w(testing_scene::Room(), kSamples, 3);
    w.resize(75, 70);  // partial tiles and blocks each way
    w.show();
    Recorder seen(w);
    // Set after the window is shown, so frames of the built-in camera may already be recorded; the
    // loop below passes over them by their generation.
    w.SetCamera(Orbit(Pan(kBuiltinCamera, 0.05, -0.03), 0.4, 0.2));
    QVERIFY(WaitForStill(w, kSamples));
    int compared = 0;
    for (const Seen& s : seen.frames) {
        if (s.generation != w.Generation()) continue;
        QVERIFY2(s.pixels == Rendered(s.camera, s.width, s.height, s.samples), qPrintable(QString::number(s.samples)));
        ++compared;
    }
    // Without this the loop would pass even if it had skipped every frame.
    QVERIFY(compared >= 1);
    const QSize device = DeviceSize(w, QSize(75, 70));
    QCOMPARE(QSize(w.Shown().width, w.Shown().height), device);

    // The saved file holds the same bytes.
    QTemporaryDir dir;
    QString reason;
    QVERIFY2(w.SaveTo(dir.filePath("still.png"), &reason), qPrintable(reason));
    // Format_RGB32 keeps a pixel as the same 0xffRRGGBB word as the viewer, so whole rows can be
    // compared as bytes. The size is checked first, since the loop reads rows by the expected
    // height.
    const QImage saved = QImage(dir.filePath("still.png")).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(saved.size(), device);
    for (int y = 0; y < device.height(); ++y)
        QVERIFY(std::memcmp(saved.constScanLine(y), &w.Shown().pixels[std::size_t(y) * device.width()],
                            std::size_t(device.width()) * 4) == 0);
}

void ViewWindowTest::aMoveDuringAccumulationRestartsIt() {
    constexpr int kSamples = 4;
    ViewWindow w(testing_scene::Room(), kSamples, 2);
    // Two passes of the first camera, then the move with its samples still to come.
    w.Renderer().LimitPasses(2);
    w.resize(96, 64);
    w.show();
    Recorder seen(w);
    const quint64 first = w.Generation();
    // The limit holds the count at 2 of 4, so this wait cannot be overtaken by a later pass, and
    // the move is sure to fall in the middle of accumulation.
    QVERIFY(WaitFor([&] { return w.Shown().generation == first && w.Shown().samples == 2; }));
    const CameraSettings moved = Fly(w.Camera(), 40, 10, 5);
    w.SetCamera(moved);
    w.Renderer().LimitPasses(1);
    // Any sample count ends this wait, and the next check wants it to be 1: had the move kept the
    // two earlier passes, the new camera's first frame would count 3.
    QVERIFY(WaitFor([&] { return w.Shown().generation == w.Generation(); }));
    QCOMPARE(w.Shown().samples, 1);
    // A limit of -1 means none, so the remaining samples can be rendered up to the window's own
    // four.
    w.Renderer().LimitPasses(-1);
    QVERIFY(WaitForStill(w, kSamples));
    // Set at the first frame of the new camera; from then on a frame of the old one is an error,
    // while old frames before it are expected.
    bool newer = false;
    for (const Seen& s : seen.frames) {
        if (s.generation != first) {
            newer = true;
            QVERIFY(SameCamera(s.camera, moved));
            // Counted from the move: the picture is the new camera's alone.
            QVERIFY2(s.pixels == Rendered(moved, s.width, s.height, s.samples), qPrintable(QString::number(s.samples)));
        } else {
            QVERIFY2(!newer, "a frame of the old camera came after the new one's");
        }
    }
}

void ViewWindowTest::resizeRendersAtTheNewSize() {
    ViewWindow w(testing_scene::Room(), 2, 2);
    w.resize(80, 60);
    w.show();
    QVERIFY(WaitForStill(w, 2));
    w.resize(130, 45);
    const QSize device = DeviceSize(w, QSize(130, 45));
    // The new size must hold at once, before any frame has been rendered at it.
    QCOMPARE(w.RenderSize(), device);
    // The size is part of the condition because the old 80 x 60 picture still has its two samples
    // just after the resize; the count alone would end the wait at once.
    QVERIFY(WaitFor([&] {
        return w.Shown().width == device.width() && w.Shown().height == device.height() && w.Shown().samples == 2;
    }));
    QVERIFY(w.Shown().pixels == Rendered(w.Camera(), device.width(), device.height(), 2));
}

void ViewWindowTest::closingMidFrameIsClean() {
    // At once, before any frame; and at the first frame of a large picture,
    // while later passes render on every thread.
    for (int round = 0; round < 3; ++round) {
        // Held by pointer so that the window is destroyed at reset, inside the round. The 64
        // samples of a large picture leave plenty of work to interrupt.
        auto w = std::make_unique<ViewWindow>(testing_scene::Room(), 64, 4);
        w->resize(1200, 900);
        w->show();
        if (round > 0) QVERIFY(WaitFor([&] { return w->Shown().samples >= 1; }));
        // A new camera just before closing leaves a fresh request pending as the window goes.
        w->SetCamera(Fly(w->Camera(), 10, 0, 0));
        w->close();
        w.reset();
    }
    // Frames announced after the window went are dropped with it.
    QCoreApplication::processEvents();
}

void ViewWindowTest::theCommandLineReproducesTheSavedPicture_data() {
    // The passes the renderer is allowed, -1 for no limit, and beside them the count at which the
    // picture then rests: 1 with a limit of 1, otherwise the window's own 3.
    QTest::addColumn<int>("passes");
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("sceneFile");
    // A camera's first frame keeps no sums: saving it makes them.
    QTest::newRow("first frame") << 1 << 1 << false;
    QTest::newRow("still") << -1 << 3 << false;
    // Backed away to twice the far limit of the file's own camera: the
    // planes follow the eye, in the viewer as in lumbox-render, and the
    // file's name goes through the shell.
    QTest::newRow("scene file, far away") << -1 << 3 << true;
}

void ViewWindowTest::theCommandLineReproducesTheSavedPicture() {
    QFETCH(int, passes);
    QFETCH(int, samples);
    QFETCH(bool, sceneFile);
    ViewWindow w(testing_scene::Room(), 3, 3);
    SceneFolder folder;
    // Not the built-in camera, so a command line that left the camera out would render a different
    // picture and fail the comparison.
    CameraSettings camera = Turn(Fly(kBuiltinCamera, 120, -30, 20), 0.1, -0.05);
    if (sceneFile) {
        const QString path = folder.Write(QStringLiteral("tetrahedron.obj"), kTetrahedron);
        QVERIFY(OpenAndWait(w, path));
        // Loaded a second time, apart from the window, to take the far limit from the file's scene
        // itself.
        const OpenedScene opened = OpenScene(QFile::encodeName(path).toStdString());
        QVERIFY(opened.Ok());
        camera = w.Camera();
        const double farLimit = opened.scene->farLimit;
        // The eye goes straight back along +z from the look-at point: with a far limit of 10 it
        // would stand 20 away. The narrow field of view set next keeps the small model visible
        // from there, as 3 degrees span only about 1.05 units at a distance of 20.
        camera.eye = {camera.lookAt.x, camera.lookAt.y, float(camera.lookAt.z + 2 * farLimit)};
        camera.fovDegrees = 3;
    }
    // No pass is allowed until the window has its size and camera, so the limit set afterwards
    // counts passes of the wanted picture alone.
    w.Renderer().LimitPasses(0);
    w.resize(70, 66);
    w.show();
    w.SetCamera(camera);
    w.Renderer().LimitPasses(passes);
    QVERIFY(WaitForStill(w, samples));
    if (sceneFile) {
        // The model shows: not every pixel is the corner's background.
        const std::vector<std::uint32_t>& p = w.Shown().pixels;
        QVERIFY(std::any_of(p.begin(), p.end(), [&](std::uint32_t v) { return v != p.front(); }));
    }

    QTemporaryDir dir;
    QString reason;
    QVERIFY2(w.SaveTo(dir.filePath("view.png"), &reason), qPrintable(reason));
    QVERIFY2(w.SaveTo(dir.filePath("view.exr"), &reason), qPrintable(reason));

    // C prints the line and copies it.
    QTest::keyClick(&w, Qt::Key_C);
    const QString command = w.Command();
    const QSize device = DeviceSize(w, QSize(70, 66));
    // Quotes a path for the shell. It is needed here because the scene folder's name holds a space
    // and a quote, either of which would break the command if pasted in bare.
    const auto word = [](const QString& text) {
        return QString::fromLocal8Bit(ShellWord(QFile::encodeName(text).toStdString()).c_str());
    };
    // The trailing space belongs to the option, so that without a scene file the command goes
    // straight from the program's name to --size.
    const QString scene = sceneFile ? "--scene " + word(w.SceneFile()) + " " : QString();
    QVERIFY2(command.startsWith(QString("lumbox-render %1--size %2x%3 --samples %4 ")
                                    .arg(scene)
                                    .arg(device.width())
                                    .arg(device.height())
                                    .arg(samples)),
             qPrintable(command));
    // Run as a shell runs it, with the program where the build put it.
    const QString arguments = command.mid(QStringLiteral("lumbox-render").size());
    // The same arguments run twice; only the ending of the output name asks for PNG or EXR.
    for (const char* name : {"render.png", "render.exr"}) {
        QProcess tool;
        tool.start(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"), word(LUMBOX_RENDER) + arguments + " --quiet --output " + word(dir.filePath(name))});
        // The exit code means something only once the process has finished. This fails both when
        // the shell cannot be started and when the limit passes.
        QVERIFY(tool.waitForFinished(kLimitMs));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    }
    // A file that cannot be read gives an empty array. Two missing files would therefore compare
    // equal, which is why the viewer's files are first checked not to be empty.
    const auto bytes = [&](const char* name) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QVERIFY(!bytes("view.png").isEmpty());
    QVERIFY(bytes("view.png") == bytes("render.png"));
    QVERIFY(!bytes("view.exr").isEmpty());
    QVERIFY(bytes("view.exr") == bytes("render.exr"));
}

void ViewWindowTest::anOpenedFileIsShownThroughItsCamera() {
    ViewWindow w(testing_scene::Room(), 2, 2);
    w.resize(64, 48);
    w.show();
    QVERIFY(WaitForStill(w, 2));
    const std::vector<std::uint32_t> room = w.Shown().pixels;
    SceneFolder folder;
    const QString path = folder.Write(QStringLiteral("tetrahedron.obj"), kTetrahedron);
    QSignalSpy opened(&w, &ViewWindow::sceneOpened);
    w.Open(path);
    // Checked before any event runs: Open returns while the file is still loading, and the outcome
    // is awaited through the signal below.
    QVERIFY(w.Loading());
    QVERIFY(w.Message().startsWith("loading tetrahedron.obj"));
    QVERIFY(WaitFor([&] { return opened.count() == 1; }));
    QCOMPARE(w.SceneFile(), path);
    QCOMPARE(w.windowTitle(), QStringLiteral("tetrahedron.obj — Lumbox View"));

    // The framing camera, as lumbox-render takes it; the loader's warning in the corner.
    const OpenedScene file = OpenScene(QFile::encodeName(path).toStdString());
    QVERIFY(file.Ok());
    QVERIFY(SameCamera(w.Camera(), file.scene->camera));
    // The warning names the missing MTL file by its full path in the scene's folder, although the
    // scene gives only the bare name.
    QVERIFY2(w.Message().startsWith(folder.dir.filePath("gone.mtl: warning: ")), qPrintable(w.Message()));
    QVERIFY2(!w.Message().contains('\n'), qPrintable(w.Message()));
    QVERIFY(WaitForStill(w, 2));
    QVERIFY(w.Shown().pixels != room);

    // A flight step is a share of the model, not of the room; R returns to the file's camera.
    const CameraSettings before = w.Camera();
    QTest::keyClick(&w, Qt::Key_W);
    // A flight step is 0.02 of the scene's size: for a size of 2 it would be 0.04, within 0.0002.
    // A step still measured by the room, about 19, would fail clearly.
    const double step = Distance(before.eye, w.Camera().eye), size = SceneSize(*file.scene);
    QVERIFY2(std::abs(step - 0.02 * size) < 1e-4 * size, qPrintable(QString::number(step)));
    QTest::keyClick(&w, Qt::Key_R);
    QVERIFY(SameCamera(w.Camera(), file.scene->camera));
}

void ViewWindowTest::aFileThatCannotBeOpenedLeavesTheScene() {
    ViewWindow w(testing_scene::Room(), 1, 2);
    w.resize(64, 48);
    w.show();
    SceneFolder folder;
    const QString path = folder.Write(QStringLiteral("bad.obj"), kBadIndex);
    QSignalSpy failed(&w, &ViewWindow::openFailed);
    w.Open(path);
    QVERIFY(WaitFor([&] { return failed.count() == 1; }));
    // Kept because the message box must show exactly the text that the signal carried.
    const QString message = failed.first().first().toString();
    QVERIFY2(message.startsWith(path + ":2: ") && !message.contains('\n'), qPrintable(message));
    QVERIFY(!w.Loading());
    QVERIFY(w.SceneFile().isEmpty());
    QCOMPARE(w.windowTitle(), QStringLiteral("Lumbox View"));
    QVERIFY(SameCamera(w.Camera(), kBuiltinCamera));
    // Said in a box that does not stop the window.
    auto* box = w.findChild<QMessageBox*>();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QCOMPARE(box->text(), message);
    // isModal() is true for window modality as well, so the second half lets that through; only a
    // box that blocks the whole application fails.
    QVERIFY(!box->isModal() || box->windowModality() == Qt::WindowModal);
    box->close();
}

void ViewWindowTest::aSecondOpenWhileLoadingWins() {
    ViewWindow w(testing_scene::Room(), 1, 2);
    w.resize(64, 48);
    w.show();
    SceneFolder folder;
    const QString bad = folder.Write(QStringLiteral("bad.obj"), kBadIndex);
    const QString good = folder.Write(QStringLiteral("tetrahedron.obj"), kTetrahedron);
    QSignalSpy failed(&w, &ViewWindow::openFailed);
    w.Open(bad);
    // No event runs between the two calls, so the second file is asked for while the first is
    // still loading. The bad file would end in openFailed, and the count of 0 below shows that its
    // result was dropped.
    QVERIFY(OpenAndWait(w, good));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(w.SceneFile(), good);
}

void ViewWindowTest::dropsOpenOneLocalFile_data() {
    QTest::addColumn<QList<QUrl>>("urls");  // %1 in a path: the folder
    QTest::addColumn<bool>("taken");
    // The folder does not exist yet when the table is filled, so %1 holds its place until the test
    // has made one.
    QTest::newRow("one file") << QList<QUrl>{QUrl::fromLocalFile("%1/tetrahedron.obj")} << true;
    QTest::newRow("two files") << QList<QUrl>{QUrl::fromLocalFile("%1/tetrahedron.obj"),
                                              QUrl::fromLocalFile("%1/tetrahedron.obj")}
                               << false;
    QTest::newRow("a web address") << QList<QUrl>{QUrl("https://example.org/tetrahedron.obj")} << false;
    QTest::newRow("text only") << QList<QUrl>{} << false;
}

void ViewWindowTest::dropsOpenOneLocalFile() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, taken);
    ViewWindow w(testing_scene::Room(), 1, 2);
    w.resize(64, 48);
    w.show();
    SceneFolder folder;
    const QString path = folder.Write(QStringLiteral("tetrahedron.obj"), kTetrahedron);
    QMimeData data;
    // Every row carries the path as text too, so the row without addresses shows that text alone
    // opens nothing, even when it names a good file.
    data.setText(path);
    for (QUrl& url : urls)
        if (url.isLocalFile()) url = QUrl::fromLocalFile(url.toLocalFile().arg(folder.dir.path()));
    if (!urls.isEmpty()) data.setUrls(urls);

    QDragEnterEvent enter(QPoint(32, 24), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Cleared first, so that an accepted event can only be the window's doing.
    enter.setAccepted(false);
    QApplication::sendEvent(&w, &enter);
    QCOMPARE(enter.isAccepted(), taken);
    QSignalSpy opened(&w, &ViewWindow::sceneOpened);
    QDropEvent drop(QPointF(32, 24), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Sent even when the drag was refused above, so the drop has to turn away unsuitable data by
    // itself.
    QApplication::sendEvent(&w, &drop);
    QCOMPARE(w.Loading(), taken);
    if (taken) {
        QVERIFY(WaitFor([&] { return opened.count() == 1; }));
        QCOMPARE(w.SceneFile(), path);
    }
}

void ViewWindowTest::theProgramsWindowHasAFileMenuAndTheTitle() {
    ViewMainWindow m(testing_scene::Room(), 1, 2);
    m.resize(96, 96);
    m.show();
    QCOMPARE(m.windowTitle(), QStringLiteral("Lumbox View"));
    QStringList shortcuts;
    // Each entry becomes menu, item and shortcut in one string, such as "&File &Quit Ctrl+Q",
    // where & marks the access key. The comparison covers the order as well, so a new, renamed or
    // moved item must be changed here too.
    for (const QAction* menu : m.menuBar()->actions())
        for (const QAction* item : menu->menu()->actions())
            if (!item->isSeparator()) shortcuts << menu->text() + " " + item->text() + " " + item->shortcut().toString();
    QCOMPARE(shortcuts, (QStringList{"&File &Open… Ctrl+O", "&File &Save picture… Ctrl+S", "&File &Quit Ctrl+Q"}));
    SceneFolder folder;
    // The file is opened in the picture inside the main window, and the outer window's title must
    // have followed by the time the wait ends.
    QVERIFY(OpenAndWait(m.Picture(), folder.Write(QStringLiteral("tetrahedron.obj"), kTetrahedron)));
    QCOMPARE(m.windowTitle(), QStringLiteral("tetrahedron.obj — Lumbox View"));
}

// Makes the QApplication that widgets need and then runs the slots. The include after it brings in
// the moc output, required because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(ViewWindowTest)
#include "view_window_test.moc"
