// The picture at a device pixel ratio given by QT_SCALE_FACTOR (CTest runs
// this once per ratio, offscreen, and on a real X server for the fractional
// ones). The arithmetic stays in logical pixels; each device
// pixel shows the logical pixel that holds its centre. What the render loop's
// own repaints leave on the screen must be that picture to the device pixel,
// at fractional ratios too, where a logical row covers one device row or two.
#include <QBackingStore>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <cmath>
#include <memory>

#include "dialog_test_support.h"
#include "lumbox_dlg.h"
#include "picture_geometry.h"
#include "render/frame_buffer.h"
#include "scene/builtin_scene.h"

using namespace lumbox;
using namespace lumbox::test;

namespace {

// What the render loop's paints left on the screen, without a repaint of the
// whole window. On the offscreen platform the backing store is the screen (its
// window grab would cut the image to the logical size); on X it is the
// server's copy of the window.
QImage Screen(CLumboxDlg& dlg) {
    QImage image;
    qreal dpr = 1;
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        const auto* store = static_cast<const QImage*>(dlg.backingStore()->paintDevice());
        // A copy of its own: a conversion to the format the store already
        // has would share its pixels, and later paints would show in it.
        image = store->convertToFormat(QImage::Format_RGB32).copy();
        dpr = store->devicePixelRatio();
    } else {
        const QPixmap shot = dlg.screen()->grabWindow(dlg.winId());
        image = shot.toImage().convertToFormat(QImage::Format_RGB32);
        dpr = shot.devicePixelRatio();
    }
    image.setDevicePixelRatio(dpr);
    return image;
}

}  // namespace

class HiDpiTest : public QObject {
    Q_OBJECT

private:
    Picture m_headless;
    Picture m_gradient;
    double m_ratio = 1;

    std::unique_ptr<CLumboxDlg> Show(int width, int height) {
        auto dlg = std::make_unique<CLumboxDlg>();
        if (width > 0) dlg->resize(width, height);
        dlg->show();
        if (!QTest::qWaitForWindowExposed(dlg.get(), kGenerousMs)) return nullptr;
        return dlg;
    }

private slots:
    void initTestCase() {
        BuildScene();
        m_headless = RenderHeadless();
        ResetRender();
        m_gradient = CopyFrameBuffer();
        m_ratio = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
        QVERIFY(m_ratio >= 1);
    }
    void cleanupTestCase() { DestroyScene(); }

    void sizes_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("default") << 0 << 0;
        QTest::newRow("S = 300") << 430 << 320;
        QTest::newRow("S = 255") << 385 << 275;
    }

    // The gradient before the first Render, then the finished picture, both
    // as the loop's paints left them and after a repaint of the whole window.
    void fullRender_data() { sizes_data(); }
    void fullRender() {
        QFETCH(int, width);
        QFETCH(int, height);
        ResetRender();
        auto dlg = Show(width, height);
        QVERIFY(dlg);
        QCOMPARE(dlg->devicePixelRatioF(), m_ratio);
        const QSize client = dlg->size();
        const PictureSquare sq = ComputePictureSquare(client.width(), client.height());
        QString firstBad, firstBadGradient, firstBadWhole;
        const long long badGradient =
            CountMapped(Screen(*dlg), m_gradient.data(), client.width(), client.height(), &firstBadGradient);

        QTest::mouseClick(Button(*dlg, 1000), Qt::LeftButton);
        QCOMPARE(dlg->LoopPaintCount(), 67);
        QVERIFY(CopyFrameBuffer() == m_headless);
        const QImage screen = Screen(*dlg);
        const long long bad = CountMapped(screen, m_headless.data(), client.width(), client.height(), &firstBad);
        const QImage whole = dlg->grab().toImage().convertToFormat(QImage::Format_RGB32);
        long long stale = 0;  // device pixels the loop's paints left unlike a repaint of everything
        for (int y = 0; y < std::min(screen.height(), whole.height()); ++y) {
            for (int x = 0; x < std::min(screen.width(), whole.width()); ++x) stale += screen.pixel(x, y) != whole.pixel(x, y);
        }
        const long long badWhole = CountMapped(whole, m_headless.data(), client.width(), client.height(), &firstBadWhole);
        qInfo("ratio %g: client %d x %d, S = %d, device square %d x %d; wrong device pixels: %lld of the gradient, "
              "%lld after the loop's paints, %lld after a repaint of the whole window; %lld differ between the two",
              m_ratio, client.width(), client.height(), sq.side,
              DeviceEdge(sq.left + sq.side, m_ratio) - DeviceEdge(sq.left, m_ratio),
              DeviceEdge(sq.top + sq.side, m_ratio) - DeviceEdge(sq.top, m_ratio), badGradient, bad, badWhole, stale);
        QVERIFY2(badGradient == 0, qPrintable(firstBadGradient));
        QVERIFY2(bad == 0, qPrintable(firstBad));
        QVERIFY2(badWhole == 0, qPrintable(firstBadWhole));
        QCOMPARE(stale, 0LL);
    }

    // Stopped after loop paint k: the screen shows the frame buffer as it was
    // painted then. Every device row of the square is wholly the finished
    // picture or wholly the gradient, but for the rows of the one source row
    // the renderer was in the middle of, which show it exactly as it was.
    void interruptedRender_data() {
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        for (int k : {1, 2, 7, 40, 65}) {
            QTest::addRow("default, stopped after paint %d", k) << k << 0 << 0;
            QTest::addRow("S = 300, stopped after paint %d", k) << k << 430 << 320;
        }
    }
    void interruptedRender() {
        QFETCH(int, k);
        QFETCH(int, width);
        QFETCH(int, height);
        ResetRender();
        auto dlg = Show(width, height);
        QVERIFY(dlg);
        QImage screen;
        AtLoopPaint stop(*dlg, k, [&] {
            screen = Screen(*dlg);
            QTest::mouseClick(Button(*dlg, 2), Qt::LeftButton);
        });
        QTest::mouseClick(Button(*dlg, 1000), Qt::LeftButton);
        QCOMPARE(dlg->LoopPaintCount(), k);
        QVERIFY(!screen.isNull());

        const QSize client = dlg->size();
        const PictureSquare sq = ComputePictureSquare(client.width(), client.height());
        const int painted = std::min(k * 1001, kImageSize * kImageSize);
        const int frontier = painted / kImageSize;  // the source row partly rendered, if any
        const Picture shown = RenderedUpTo(m_headless, m_gradient, painted);
        QString firstBad;
        const long long bad = CountMapped(screen, shown.data(), client.width(), client.height(), &firstBad);
        QVERIFY2(bad == 0, qPrintable(QStringLiteral("%1 wrong device pixels, first %2").arg(bad).arg(firstBad)));

        // Row by row: which picture each device row of the square shows.
        const double dpr = screen.devicePixelRatio();
        int newRows = 0, oldRows = 0;
        for (int y = DeviceEdge(sq.top, dpr); y < DeviceEdge(sq.top + sq.side, dpr); ++y) {
            const int source = SourceIndex(static_cast<int>(std::floor((y + 0.5) / dpr)) - sq.top, sq.side);
            const auto shows = [&](const Picture& p) {
                for (int x = DeviceEdge(sq.left, dpr); x < DeviceEdge(sq.left + sq.side, dpr); ++x) {
                    const int column = SourceIndex(static_cast<int>(std::floor((x + 0.5) / dpr)) - sq.left, sq.side);
                    const std::uint8_t* px = p.data() + (source * kImageSize + column) * 4;
                    if ((screen.pixel(x, y) | 0xFF000000u) != qRgb(px[0], px[1], px[2])) return false;
                }
                return true;
            };
            const bool isNew = shows(m_headless), isOld = shows(m_gradient);
            if (isNew) ++newRows;
            if (isOld && !isNew) ++oldRows;
            if (!isNew && !isOld) QCOMPARE(source, frontier);
        }
        QVERIFY(newRows + oldRows > 0);
    }

    // One loop paint on its own: the square is spoiled on the screen just
    // before loop paint k + 1, which must then put right every device pixel
    // that shows a frame-buffer pixel of batch k + 1, whatever part of a
    // device row or column its logical row or column shares: at the top and
    // bottom of the batch's rows and at the left and right ends of them (the
    // square's edges, and mid-square where a batch begins or ends within a
    // row). Only the offscreen platform lets a test write to the screen.
    void oneLoopPaint_data() {
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        for (int k : {1, 2, 7, 40, 64, 65}) {
            QTest::addRow("default, paint %d", k + 1) << k << 0 << 0;
            QTest::addRow("S = 300, paint %d", k + 1) << k << 430 << 320;
            QTest::addRow("S = 255, paint %d", k + 1) << k << 385 << 275;
        }
    }
    void oneLoopPaint() {
        QFETCH(int, k);
        QFETCH(int, width);
        QFETCH(int, height);
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) QSKIP("the screen is the X server's");
        ResetRender();
        auto dlg = Show(width, height);
        QVERIFY(dlg);
        const QSize client = dlg->size();
        const PictureSquare sq = ComputePictureSquare(client.width(), client.height());
        const double dpr = m_ratio;
        const QRect deviceSquare(QPoint(DeviceEdge(sq.left, dpr), DeviceEdge(sq.top, dpr)),
                                 QPoint(DeviceEdge(sq.left + sq.side, dpr) - 1, DeviceEdge(sq.top + sq.side, dpr) - 1));
        constexpr QRgb kSpoilt = 0xFFFF00FF;  // a colour the room never shows
        // Runs in the drain after batch k + 1, before loop paint k + 1.
        AtLoopPaint spoil(*dlg, k, [&] {
            auto* store = static_cast<QImage*>(dlg->backingStore()->paintDevice());
            QPainter painter(store);
            painter.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
            painter.fillRect(deviceSquare, QColor::fromRgb(kSpoilt));
        });
        // Runs in the drain after batch k + 2, before loop paint k + 2; after
        // the last batch no drain follows, and the final paint finds nothing
        // new to paint.
        QImage screen;
        AtLoopPaint look(*dlg, k + 1, [&] { screen = Screen(*dlg); });
        QTest::mouseClick(Button(*dlg, 1000), Qt::LeftButton);
        if (screen.isNull() && k + 1 == 66) screen = Screen(*dlg);
        QVERIFY(!screen.isNull());
        QCOMPARE(CopyFrameBuffer(), m_headless);

        const int begin = k * 1001;
        const int end = std::min((k + 1) * 1001, kImageSize * kImageSize);
        const auto logical = [dpr](int device) { return static_cast<int>(std::floor((device + 0.5) / dpr)); };
        long long bad = 0, checked = 0, spoilt = 0;
        QString firstBad;
        for (int y = deviceSquare.top(); y <= deviceSquare.bottom(); ++y) {
            const int row = SourceIndex(logical(y) - sq.top, sq.side);
            for (int x = deviceSquare.left(); x <= deviceSquare.right(); ++x) {
                const QRgb got = screen.pixel(x, y) | 0xFF000000u;
                spoilt += got == kSpoilt;
                const int p = row * kImageSize + SourceIndex(logical(x) - sq.left, sq.side);
                if (p < begin || p >= end) continue;
                ++checked;
                const std::uint8_t* px = m_headless.data() + p * 4;
                if (got != qRgb(px[0], px[1], px[2]) && bad++ == 0) {
                    firstBad = QStringLiteral("device (%1, %2), frame-buffer row %3, column %4: got %5")
                                   .arg(x).arg(y).arg(row).arg(p % kImageSize).arg(got, 8, 16);
                }
            }
        }
        qInfo("ratio %g, S = %d, paint %d: %lld device pixels show batch %d, %lld still spoilt elsewhere", dpr,
              sq.side, k + 1, checked, k + 1, spoilt);
        QVERIFY(checked > 0);
        QVERIFY(spoilt > 0);  // the paint did not simply redraw everything
        QVERIFY2(bad == 0, qPrintable(QStringLiteral("%1 device pixels wrong, first %2").arg(bad).arg(firstBad)));
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    HiDpiTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "hidpi_test.moc"
