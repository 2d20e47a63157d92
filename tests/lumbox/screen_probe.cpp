// Takes real screenshots of an X display for the window test:
//   screen_probe save FILE
//       writes the whole root window to FILE (PNG);
//   screen_probe wait gradient|picture WINDOW SECONDS [FILE]
//       grabs the screen under the client area of X window WINDOW until it
//       shows the start-up gradient or the finished picture, computed here with
//       the core, under the dialog's mapping; exit 0 on a match, 1 on timeout
//       (with the last mismatch count, and the last shot saved to FILE).
// Qt's xcb grab of a window reads the root window's pixels in the window's
// rectangle: what is on screen there, not what the program thinks it drew.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../support/whole_picture.h"
#include "picture_geometry.h"
#include "render/frame_buffer.h"
#include "render/render_step.h"
#include "scene/builtin_scene.h"

namespace {

QImage Grab(WId window) {
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels of the square whose colour is not the mapped frame-buffer colour;
// -1 when the client area is not on the shot at all.
long long Mismatches(const QImage& shot, const std::vector<std::uint8_t>& fb, int x0, int y0, int w, int h) {
    const lumbox::PictureSquare sq = lumbox::ComputePictureSquare(w, h);
    if (x0 + sq.left + sq.side > shot.width() || y0 + sq.top + sq.side > shot.height()) return -1;
    long long bad = 0;
    for (int i = 0; i < sq.side; ++i) {
        const QRgb* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y0 + sq.top + i));
        for (int j = 0; j < sq.side; ++j) {
            const std::uint8_t* p =
                fb.data() + (lumbox::SourceIndex(i, sq.side) * 256 + lumbox::SourceIndex(j, sq.side)) * 4;
            if ((line[x0 + sq.left + j] & 0xFFFFFF) != (qRgb(p[0], p[1], p[2]) & 0xFFFFFF)) ++bad;
        }
    }
    return bad;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "save") == 0) return Grab(0).save(argv[2], "PNG") ? 0 : 1;
    if (argc < 5 || std::strcmp(argv[1], "wait") != 0) {
        std::fprintf(stderr, "usage: screen_probe save FILE | wait gradient|picture WINDOW SECONDS [FILE]\n");
        return 2;
    }
    lumbox::BuildScene();
    if (std::strcmp(argv[2], "picture") == 0) {
        testing_picture::RenderWholePicture();
    }
    const std::uint8_t* fb = lumbox::GetFrameBuffer();
    const std::vector<std::uint8_t> expected(fb, fb + 256 * 256 * 4);
    lumbox::DestroyScene();

    const WId window = static_cast<WId>(std::strtoull(argv[3], nullptr, 0));
    QElapsedTimer timer;
    timer.start();
    long long bad = -1;
    QImage shot;
    while (timer.elapsed() < std::atoi(argv[4]) * 1000LL) {
        shot = Grab(window);
        bad = Mismatches(shot, expected, 0, 0, shot.width(), shot.height());
        if (bad == 0) {
            const int side = lumbox::ComputePictureSquare(shot.width(), shot.height()).side;
            std::printf("%s matches: client %d x %d, square %d x %d\n", argv[2], shot.width(), shot.height(),
                        side, side);
            return 0;
        }
        QThread::msleep(200);
    }
    std::fprintf(stderr, "%s does not match: %lld pixels differ\n", argv[2], bad);
    if (argc > 5) shot.save(argv[5], "PNG");
    return 1;
}
