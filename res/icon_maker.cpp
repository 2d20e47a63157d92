// Draws icon 128 at build time: the finished picture of the room, reduced by
// averaging, so the icon always shows what the program renders.
#include <QImage>
#include <QString>

#include <cstdio>

#include "render/frame_buffer.h"
#include "render/render_step.h"
#include "scene/builtin_scene.h"

namespace {

// side must divide 256, so each icon pixel averages a whole block.
QImage Reduce(const std::uint8_t* fb, int side) {
    const int block = lumbox::kImageSize / side;
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            int sum[3] = {0, 0, 0};
            for (int r = y * block; r < (y + 1) * block; ++r) {
                for (int c = x * block; c < (x + 1) * block; ++c) {
                    const std::uint8_t* p = fb + (r * lumbox::kImageSize + c) * 4;
                    for (int k = 0; k < 3; ++k) sum[k] += p[k];
                }
            }
            const int n = block * block;
            image.setPixel(x, y, qRgb((sum[0] + n / 2) / n, (sum[1] + n / 2) / n, (sum[2] + n / 2) / n));
        }
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    lumbox::BuildScene();
    lumbox::ResetRender();
    while (lumbox::RenderStep() != 0) {
    }
    lumbox::DestroyScene();

    const QString dir = QString::fromLocal8Bit(argv[1]);
    for (int side : {16, 32, 256}) {
        const QString path = QStringLiteral("%1/lumbox-%2.png").arg(dir).arg(side);
        if (!Reduce(lumbox::GetFrameBuffer(), side).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
