#include "dialog_test_support.h"

#include <QEvent>
#include <QPushButton>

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

QPushButton* Button(CLumboxDlg& dlg, int id) { return dlg.findChild<QPushButton*>(QString::number(id)); }

long long CountMapped(const QImage& shot, const std::uint8_t* fb, int width, int height, QString* firstBad) {
    const PictureSquare sq = ComputePictureSquare(width, height);
    const int dpr = static_cast<int>(shot.devicePixelRatio());
    long long bad = 0;
    for (int i = 0; i < sq.side; ++i) {
        for (int j = 0; j < sq.side; ++j) {
            const std::uint8_t* p = fb + (SourceIndex(i, sq.side) * kImageSize + SourceIndex(j, sq.side)) * 4;
            const QRgb want = qRgb(p[0], p[1], p[2]);
            for (int dy = 0; dy < dpr; ++dy) {
                for (int dx = 0; dx < dpr; ++dx) {
                    const QRgb got = shot.pixel((sq.left + j) * dpr + dx, (sq.top + i) * dpr + dy) | 0xFF000000u;
                    if (got != want) {
                        if (bad == 0 && firstBad) {
                            *firstBad = QStringLiteral("window (%1, %2): got %3, want %4")
                                            .arg(sq.left + j).arg(sq.top + i)
                                            .arg(got, 8, 16).arg(want, 8, 16);
                        }
                        ++bad;
                    }
                }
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
