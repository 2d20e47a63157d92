#include "dialog_test_support.h"

#include <QEvent>
#include <QPushButton>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "lumbox_dlg.h"
#include "picture_geometry.h"
#include "../support/whole_picture.h"
#include "render/frame_buffer.h"

namespace lumbox::test {

Picture RenderHeadless() {
    testing_picture::RenderWholePicture();
    return CopyFrameBuffer();
}

Picture CopyFrameBuffer() {
    const std::uint8_t* fb = GetFrameBuffer();
    return Picture(fb, fb + kImageSize * kImageSize * 4);
}

Picture RenderedUpTo(const Picture& done, const Picture& gradient, int pixels) {
    Picture p = gradient;
    std::copy(done.begin(), done.begin() + pixels * 4, p.begin());
    return p;
}

QStringList FontFamilyNames(const QString& family) {
    const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(
        FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family.toUtf8().constData(), nullptr), &FcPatternDestroy);
    const std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
        FcObjectSetBuild(FC_FAMILY, nullptr), &FcObjectSetDestroy);
    const std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
        FcFontList(nullptr, pattern.get(), objects.get()), &FcFontSetDestroy);
    QStringList names;
    for (int f = 0; fonts && f < fonts->nfont; ++f) {
        FcChar8* name = nullptr;
        for (int k = 0; FcPatternGetString(fonts->fonts[f], FC_FAMILY, k, &name) == FcResultMatch; ++k) {
            names << QString::fromUtf8(reinterpret_cast<const char*>(name));
        }
    }
    return names;
}

QPushButton* Button(CLumboxDlg& dlg, int id) { return dlg.findChild<QPushButton*>(QString::number(id)); }

long long CountMapped(const QImage& shot, const std::uint8_t* fb, int width, int height, QString* firstBad) {
    const PictureSquare sq = ComputePictureSquare(width, height);
    const double dpr = shot.devicePixelRatio();
    // The device pixels whose centres lie in the square, each showing the
    // logical pixel that holds its centre; those the shot lacks count as wrong.
    const auto logical = [dpr](int device) { return static_cast<int>(std::floor((device + 0.5) / dpr)); };
    const auto firstDevice = [dpr](int c) { return static_cast<int>(std::ceil(c * dpr - 0.5)); };
    long long bad = 0;
    for (int y = firstDevice(sq.top); y < firstDevice(sq.top + sq.side); ++y) {
        const int i = logical(y) - sq.top;
        for (int x = firstDevice(sq.left); x < firstDevice(sq.left + sq.side); ++x) {
            const int j = logical(x) - sq.left;
            const std::uint8_t* p = fb + (SourceIndex(i, sq.side) * kImageSize + SourceIndex(j, sq.side)) * 4;
            const QRgb want = qRgb(p[0], p[1], p[2]);
            const QRgb got = shot.valid(x, y) ? shot.pixel(x, y) | 0xFF000000u : 0;
            if (got != want) {
                if (bad == 0 && firstBad) {
                    *firstBad = QStringLiteral("device (%1, %2), window (%3, %4): got %5, want %6")
                                    .arg(x).arg(y).arg(sq.left + j).arg(sq.top + i)
                                    .arg(got, 8, 16).arg(want, 8, 16);
                }
                ++bad;
            }
        }
    }
    return bad;
}

AtLoopPaint::AtLoopPaint(CLumboxDlg& dlg, int k, std::function<void()> action)
    : m_dlg(dlg), m_k(k), m_action(std::move(action)) {
    dlg.installEventFilter(this);
}

bool AtLoopPaint::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_dlg && event->type() == QEvent::Paint) {
        ++m_paints;
        if (!m_fired && m_dlg.LoopPaintCount() == m_k && m_dlg.RenderDepth() > 0) {
            m_fired = true;
            QMetaObject::invokeMethod(this, m_action, Qt::QueuedConnection);
        }
    }
    return false;
}

}  // namespace lumbox::test
