// At a device pixel ratio of 2 the arithmetic stays in logical pixels and
// each logical pixel is a solid 2 x 2 block: the picture stays crisp.
#include <QtTest>

#include "dialog_test_support.h"
#include "lumbox_dlg.h"
#include "render/frame_buffer.h"
#include "scene/builtin_scene.h"

class HiDpiTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { lumbox::BuildScene(); }
    void cleanupTestCase() { lumbox::DestroyScene(); }

    void blocksOfDevicePixels_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("default") << 0 << 0;
        QTest::newRow("S = 300") << 430 << 320;
    }
    void blocksOfDevicePixels() {
        QFETCH(int, width);
        QFETCH(int, height);
        CLumboxDlg dlg;
        if (width > 0) dlg.resize(width, height);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.devicePixelRatioF(), 2.0);
        const QImage shot = dlg.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shot.size(), dlg.size() * 2);
        QString firstBad;
        QCOMPARE(lumbox::test::CountMapped(shot, lumbox::GetFrameBuffer(), dlg.width(), dlg.height(), &firstBad), 0LL);
    }
};

int main(int argc, char** argv) {
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    HiDpiTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "hidpi_test.moc"
