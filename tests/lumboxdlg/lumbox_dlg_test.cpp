// The application dialog under the offscreen platform: layout from the
// template, the picture's placement and mapping, and the render loop with
// everything that can happen inside its drains of the queue.
#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include "about_dlg.h"
#include "dialog_test_support.h"
#include "lumbox_dlg.h"
#include "picture_geometry.h"
#include "render/frame_buffer.h"
#include "scaled_picture.h"
#include "scene/builtin_scene.h"

using namespace lumbox;
using namespace lumbox::test;

namespace {

// A shown dialog with its client area resized; waits until Qt has shown it.
// A size below the dialog's minimum is one a window system that ignores the
// minimum may still give it, so the minimum is lifted for it.
std::unique_ptr<CLumboxDlg> ShowDialog(int width = 0, int height = 0) {
    auto dlg = std::make_unique<CLumboxDlg>();
    if (width > 0 && (width < dlg->minimumWidth() || height < dlg->minimumHeight())) dlg->setMinimumSize(0, 0);
    if (width > 0) dlg->resize(width, height);
    dlg->show();
    if (!QTest::qWaitForWindowExposed(dlg.get(), kGenerousMs)) return nullptr;
    return dlg;
}

QImage Grab(CLumboxDlg& dlg) { return dlg.grab().toImage().convertToFormat(QImage::Format_RGB32); }

const QAction* FindAction(const QMenu* menu, const QString& text) {
    for (const QAction* a : menu->actions()) {
        if (a->text() == text) return a;
    }
    return nullptr;
}

// Calls onPaint at every paint of the dialog while a render runs.
class ProbeLoopPaints : public QObject {
public:
    ProbeLoopPaints(CLumboxDlg& dlg, std::function<void()> onPaint) : m_dlg(dlg), m_onPaint(std::move(onPaint)) {
        dlg.installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_dlg && event->type() == QEvent::Paint && m_dlg.RenderDepth() > 0) m_onPaint();
        return false;
    }

private:
    CLumboxDlg& m_dlg;
    std::function<void()> m_onPaint;
};

const QString kAboutItem = QString::fromUtf8(u8"Lumbox のﾊﾞｰｼﾞｮﾝ情報(&A)...");

}  // namespace

class LumboxDlgTest : public QObject {
    Q_OBJECT

private:
    Picture m_headless;
    Picture m_gradient;

private slots:
    void initTestCase() {
        BuildScene();
        m_gradient = CopyFrameBuffer();
        m_headless = RenderHeadless();
    }
    // Every test starts from the state after start-up: the gradient, no render.
    void init() { ResetRender(); }
    void cleanupTestCase() { DestroyScene(); }

    void layoutFromTemplate() {
        CLumboxDlg dlg;
        // The font Qt chose, by any of its names: the family is named in the
        // desktop's language.
        const QString family = QFontInfo(dlg.font()).family();
        const QStringList names = FontFamilyNames(family);
        QVERIFY2(names.contains(QStringLiteral("IPAPGothic")),
                 qPrintable(QStringLiteral("\"%1\" is also %2").arg(family, names.join(QStringLiteral(", ")))));
        // Base units 7 x 13 at 96 dpi; 326 x 273 dialog units.
        QCOMPARE(dlg.size(), QSize(571, 444));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Lumbox"));
        QVERIFY(!(dlg.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(dlg.windowFlags() & Qt::WindowCloseButtonHint);

        struct Expected { int id; const char* text; QRect geometry; bool isDefault; };
        const Expected buttons[] = {
            {1, "OK", QRect(12, 11, 88, 23), true},
            {2, u8"ｷｬﾝｾﾙ", QRect(12, 46, 88, 23), false},
            {1000, "Render", QRect(12, 80, 89, 46), false},
        };
        for (const Expected& e : buttons) {
            QPushButton* b = Button(dlg, e.id);
            QVERIFY2(b, qPrintable(QString::number(e.id)));
            QCOMPARE(b->text(), QString::fromUtf8(e.text));
            QCOMPARE(b->geometry(), e.geometry);
            QCOMPARE(b->isDefault(), e.isDefault);
            QCOMPARE(b->focusPolicy(), Qt::StrongFocus);
        }
    }

    // The buttons' column plus the template's margin of 7 dialog units on
    // every side: Render (7, 49, 51 x 28 units) ends at pixel 12 + 89 = 101 and
    // 80 + 46 = 126, OK begins at (12, 11), so the client is at least
    // (101 + 12) x (126 + 11). Smaller sizes are refused.
    void minimumSize_data() {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("got");
        QTest::newRow("the minimum") << QSize(113, 137) << QSize(113, 137);
        QTest::newRow("nothing") << QSize(0, 0) << QSize(113, 137);
        QTest::newRow("one pixel narrower") << QSize(112, 300) << QSize(113, 300);
        QTest::newRow("one pixel lower") << QSize(300, 136) << QSize(300, 137);
        QTest::newRow("S = 0 by the height") << QSize(400, 20) << QSize(400, 137);
        QTest::newRow("larger") << QSize(114, 138) << QSize(114, 138);
    }
    void minimumSize() {
        QFETCH(QSize, asked);
        QFETCH(QSize, got);
        CLumboxDlg dlg;
        QCOMPARE(dlg.minimumSize(), QSize(113, 137));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg, kGenerousMs));
        QCOMPARE(dlg.windowHandle()->minimumSize(), QSize(113, 137));  // what the window manager is told
        dlg.resize(asked);
        QCOMPARE(dlg.size(), got);
        for (int id : {1, 2, 1000}) {
            QPushButton* b = Button(dlg, id);
            QVERIFY2(dlg.rect().contains(b->geometry()), qPrintable(QString::number(id)));
            QCOMPARE(b->visibleRegion(), QRegion(b->rect()));  // nothing of it clipped away
        }
    }

    void aboutBoxFromTemplate() {
        CAboutDlg about;
        QCOMPARE(about.windowTitle(), QString::fromUtf8(u8"Lumboxのﾊﾞｰｼﾞｮﾝ情報"));
        QCOMPARE(about.size(), QSize(411, 89));
        QCOMPARE(about.minimumSize(), about.maximumSize());  // not resizable
        QStringList texts;
        for (const QLabel* l : about.findChildren<QLabel*>()) {
            if (!l->text().isEmpty()) texts << l->text();
        }
        QVERIFY(texts.contains(QStringLiteral("Lumbox Version 1.0")));
        QCOMPARE(texts.size(), 2);
        QPushButton* ok = about.findChild<QPushButton*>(QStringLiteral("1"));
        QVERIFY(ok && ok->isDefault());
    }

    // The gradient shows each pixel's source row in blue and its source
    // column in green, so one grab checks the whole mapping.
    void squareAndMapping_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("side");
        QTest::newRow("default 571 x 444") << 571 << 444 << 424;
        QTest::newRow("S = 256, 386 x 276") << 386 << 276 << 256;
        QTest::newRow("S = 128, even source rows only") << 258 << 148 << 128;
        QTest::newRow("S = 300, rows 0 and 1 from row 0") << 430 << 320 << 300;
        QTest::newRow("S = 512, 2 x 2 blocks") << 642 << 532 << 512;
        QTest::newRow("wider: strip right undrawn") << 600 << 276 << 256;
        QTest::newRow("taller: strip below undrawn") << 386 << 400 << 256;
        QTest::newRow("width 130: nothing drawn") << 130 << 300 << 0;
        QTest::newRow("height 20: nothing drawn") << 400 << 20 << 0;
        QTest::newRow("one pixel") << 131 << 21 << 1;
    }
    void squareAndMapping() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, side);
        const PictureSquare sq = ComputePictureSquare(width, height);
        QCOMPARE(sq.side, side);
        QCOMPARE(QPoint(sq.left, sq.top), QPoint(120, 10));

        auto dlg = ShowDialog(width, height);
        QVERIFY(dlg);
        QCOMPARE(dlg->size(), QSize(width, height));
        const QImage shot = Grab(*dlg);
        QString firstBad;
        QCOMPARE(CountMapped(shot, m_gradient.data(), width, height, &firstBad), 0LL);
        // Outside the square, right of the buttons, only the background.
        const QRgb background = dlg->palette().color(QPalette::Window).rgb();
        long long drawn = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 120; x < width; ++x) {
                const bool inSquare = x < 120 + side && y >= 10 && y < 10 + side;
                if (!inSquare && shot.pixel(x, y) != background) ++drawn;
            }
        }
        QCOMPARE(drawn, 0LL);
    }

    void spotChecks() {
        // The cases by name: S = 300 and S = 128 row choices, S = 512 blocks.
        QCOMPARE(SourceIndex(0, 300), 0);
        QCOMPARE(SourceIndex(1, 300), 0);
        QCOMPARE(SourceIndex(2, 300), 1);
        QCOMPARE(SourceIndex(299, 300), 255);
        QCOMPARE(SourceIndex(127, 128), 254);
        QCOMPARE(SourceIndex(511, 512), 255);
        // Window rows showing a run of source rows, against the mapping itself.
        for (int side : {1, 128, 255, 256, 300, 424, 1000}) {
            for (const auto& [first, last] : {std::pair{0, 255}, {0, 0}, {3, 7}, {100, 100}, {255, 255}}) {
                int top = side, bottom = -1;
                for (int i = 0; i < side; ++i) {
                    if (SourceIndex(i, side) >= first && SourceIndex(i, side) <= last) {
                        top = std::min(top, i);
                        bottom = i;
                    }
                }
                const WindowRows rows = ComputeWindowRows(first, last, side);
                if (bottom < 0) {
                    QVERIFY2(rows.first > rows.last, qPrintable(QStringLiteral("S %1, rows %2..%3").arg(side).arg(first).arg(last)));
                } else {
                    QCOMPARE(rows.first, top);
                    QCOMPARE(rows.last, bottom);
                }
            }
        }
        // Minimised: icon centred, truncating toward zero.
        QCOMPARE(ComputeIconOrigin(36, 36, 32, 32).x, 2);
        QCOMPARE(ComputeIconOrigin(0, 36, 32, 32).x, -15);
    }

    void rescalesOnlyChangedRows() {
        const PictureSquare kSquare300{120, 10, 300};
        Picture fb = m_gradient;
        ScaledPicture picture;
        picture.Update(fb.data(), kSquare300, 1.0);
        QCOMPARE(picture.LastRowsScaled(), 300);
        picture.Update(fb.data(), kSquare300, 1.0);
        QCOMPARE(picture.LastRowsScaled(), 0);
        fb[(100 * 256 + 7) * 4 + 1] ^= 0x55;  // one pixel of source row 100
        const ScaledPicture::RowSpan rows = picture.Update(fb.data(), kSquare300, 1.0);
        QCOMPARE(rows.first, 118);
        QCOMPARE(rows.last, 118);
        const QImage updated = picture.Image().copy();
        QCOMPARE(picture.LastRowsScaled(), 1);  // window row 118 alone shows row 100
        ScaledPicture fresh;
        fresh.Update(fb.data(), kSquare300, 1.0);
        QCOMPARE(updated, fresh.Image());
        // Changes outside the rows named are left for a later full look.
        fb[(200 * 256) * 4] ^= 0x55;
        QCOMPARE(picture.Update(fb.data(), kSquare300, 1.0, QImage::Format_RGB32, 0, 199).last, -1);
        QCOMPARE(picture.Update(fb.data(), kSquare300, 1.0).first, 235);  // window row 235 shows row 200

        picture.Update(fb.data(), PictureSquare{120, 10, 512}, 1.0);
        QCOMPARE(picture.LastRowsScaled(), 512);  // a new size rescales everything
        fb[(100 * 256 + 7) * 4 + 1] ^= 0x55;
        picture.Update(fb.data(), PictureSquare{120, 10, 512}, 1.0);
        QCOMPARE(picture.LastRowsScaled(), 2);  // window rows 200 and 201
    }

    void fullRender() {
        auto dlg = ShowDialog();
        QVERIFY(dlg);
        Picture atFirstPaint;
        AtLoopPaint probe(*dlg, 1, [&] { atFirstPaint = CopyFrameBuffer(); });
        // A paint Qt makes for its own reasons inside a drain, away from the square.
        AtLoopPaint otherPaint(*dlg, 10, [&] { dlg->repaint(Button(*dlg, 1)->geometry()); });
        QTest::mouseClick(Button(*dlg, 1000), Qt::LeftButton);
        QCOMPARE(dlg->BatchCount(), 66);
        QCOMPARE(dlg->LoopPaintCount(), 67);
        QVERIFY(probe.QtPaints() >= 67);
        QCOMPARE(g_renderState.active, 0);
        QVERIFY(CopyFrameBuffer() == m_headless);
        // What the loop's own paints left on the screen (the offscreen
        // platform's backing store), before any repaint of the whole window.
        QString firstBad;
        const QImage screen = dlg->screen()->grabWindow(dlg->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(CountMapped(screen, m_headless.data(), 571, 444, &firstBad), 0LL);
        QCOMPARE(CountMapped(Grab(*dlg), m_headless.data(), 571, 444, &firstBad), 0LL);
        QVERIFY2(firstBad.isEmpty(), qPrintable(firstBad));
        QVERIFY(dlg->isVisible());
        // The square follows the window.
        dlg->resize(430, 320);
        QCOMPARE(CountMapped(Grab(*dlg), m_headless.data(), 430, 320, &firstBad), 0LL);
        dlg->resize(571, 444);

        // A second render starts again from the gradient.
        AtLoopPaint again(*dlg, 68, [&] { atFirstPaint = CopyFrameBuffer(); });
        QTest::mouseClick(Button(*dlg, 1000), Qt::LeftButton);
        QCOMPARE(dlg->LoopPaintCount(), 134);
        const std::size_t row = 255 * 256 * 4;
        QVERIFY(std::equal(atFirstPaint.begin() + row, atFirstPaint.end(), m_gradient.begin() + row));
        QVERIFY(CopyFrameBuffer() == m_headless);
    }

    void stopDuringRender_data() {
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("OK") << 1 << int(QDialog::Accepted);
        QTest::newRow("Cancel") << 2 << int(QDialog::Rejected);
        QTest::newRow("Close") << 0 << int(QDialog::Rejected);
        QTest::newRow("window menu Close") << -1 << int(QDialog::Rejected);
        QTest::newRow("window manager's close") << -2 << int(QDialog::Rejected);
    }
    void stopDuringRender() {
        QFETCH(int, how);
        QFETCH(int, result);
        auto dlg = ShowDialog();
        QVERIFY(dlg);
        bool drained = false;
        int paintsAtDrain = -1;
        AtLoopPaint probe(*dlg, 3, [&] {
            if (how > 0) {
                QTest::mouseClick(Button(*dlg, how), Qt::LeftButton);
            } else if (how == 0) {
                dlg->close();
            } else if (how == -1) {
                dlg->GetSystemMenu()->actions().first()->trigger();
            } else {
                // The platform window's close: the path a window manager's
                // close request takes (WM_DELETE_WINDOW on X11).
                dlg->windowHandle()->close();
            }
            // Queued behind the stop: the drain must still reach it.
            QMetaObject::invokeMethod(
                qApp, [&] { drained = true; paintsAtDrain = dlg->LoopPaintCount(); }, Qt::QueuedConnection);
        });
        QTimer::singleShot(0, dlg.get(), [&] { QTest::mouseClick(Button(*dlg, 1000), Qt::LeftButton); });
        QCOMPARE(dlg->exec(), result);
        QVERIFY(drained);
        QCOMPARE(paintsAtDrain, 3);
        QCOMPARE(dlg->LoopPaintCount(), 3);  // no paint after the stop
        QCOMPARE(dlg->BatchCount(), 4);
        QCOMPARE(dlg->m_bStop, 1);
        QCOMPARE(g_renderState.active, 1);  // left partly rendered
        QCOMPARE(g_renderState.row * 256 + g_renderState.column, 4 * 1001);
        // Not one pixel rendered after the stop.
        QVERIFY(CopyFrameBuffer() == RenderedUpTo(m_headless, m_gradient, 4 * 1001));
        QVERIFY(!dlg->isVisible());
    }

    // Renders nested one in another up to the cap, by presses of Render that
    // each arrive at a loop paint of the innermost render; then one press at
    // the cap. It restarts the innermost render from the first pixel, which
    // runs to its end with no stop pending; every level then returns as after
    // any nested render: a paint, an empty batch, a paint.
    void pressAtNestingCap() {
        auto dlg = ShowDialog();
        QVERIFY(dlg);
        constexpr int kCap = CLumboxDlg::kMaxRenderDepth;
        int lastPaint = 0;
        bool pressedAtCap = false;
        int paintsAtCapPress = -1, batchesAtCapPress = -1;
        int cursorAfterRestart = -1;
        int depthAfterRestart = -1;
        bool stopSeen = false;
        QObject presser;
        ProbeLoopPaints probe(*dlg, [&] {
            const int paint = dlg->LoopPaintCount();
            if (paint == lastPaint) return;  // once per loop paint
            lastPaint = paint;
            if (pressedAtCap) {
                stopSeen |= dlg->m_bStop != 0;
                if (cursorAfterRestart < 0) {
                    cursorAfterRestart = g_renderState.row * 256 + g_renderState.column;
                    depthAfterRestart = dlg->RenderDepth();
                }
                return;
            }
            const bool atCap = dlg->RenderDepth() == kCap;
            QMetaObject::invokeMethod(&presser, [&, atCap] {
                if (atCap) {
                    pressedAtCap = true;
                    paintsAtCapPress = dlg->LoopPaintCount();
                    batchesAtCapPress = dlg->BatchCount();
                }
                Button(*dlg, 1000)->click();
            }, Qt::QueuedConnection);
        });
        QTest::mouseClick(Button(*dlg, 1000), Qt::LeftButton);
        QVERIFY(pressedAtCap);
        QCOMPARE(dlg->m_bStop, 0);
        QVERIFY(!stopSeen);
        QCOMPARE(depthAfterRestart, kCap);  // no level deeper
        QCOMPARE(cursorAfterRestart, 0);    // the paint right after the press shows the gradient back
        // The restarted render's 66 batches; its paint after the press, its 66
        // and its final one; then two paints for each of the kCap - 1 levels
        // around it.
        QCOMPARE(dlg->BatchCount() - batchesAtCapPress, 66);
        QCOMPARE(dlg->LoopPaintCount() - paintsAtCapPress, 1 + 66 + 1 + 2 * (kCap - 1));
        QCOMPARE(dlg->RenderDepth(), 0);
        QVERIFY(CopyFrameBuffer() == m_headless);
        QVERIFY(dlg->isVisible());
    }

    // Each press restarts from the first pixel one level deeper; every
    // interrupted loop then paints, finds nothing left, paints and returns.
    void renderDuringRender_data() {
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("paints");
        QTest::addColumn<int>("batches");
        QTest::newRow("one press") << 1 << 67 + 5 + 2 << 66 + 6;
        QTest::newRow("two presses") << 2 << 67 + 2 * (5 + 2) << 66 + 2 * 6;
    }
    void renderDuringRender() {
        QFETCH(int, presses);
        QFETCH(int, paints);
        QFETCH(int, batches);
        auto dlg = ShowDialog();
        QVERIFY(dlg);
        int maxDepth = 0;
        std::vector<std::unique_ptr<AtLoopPaint>> probes;
        for (int p = 1; p <= presses; ++p) {
            probes.push_back(std::make_unique<AtLoopPaint>(*dlg, 5 * p, [&] {
                QTest::mouseClick(Button(*dlg, 1000), Qt::LeftButton);
                maxDepth = std::max(maxDepth, dlg->RenderDepth());
            }));
        }
        AtLoopPaint depthProbe(*dlg, paints - 3, [&] { maxDepth = std::max(maxDepth, dlg->RenderDepth()); });
        QTest::mouseClick(Button(*dlg, 1000), Qt::LeftButton);
        QCOMPARE(dlg->LoopPaintCount(), paints);
        QCOMPARE(dlg->BatchCount(), batches);
        QCOMPARE(dlg->RenderDepth(), 0);
        QVERIFY(CopyFrameBuffer() == m_headless);
    }

    void aboutBoxDuringRender() {
        auto dlg = ShowDialog();
        QVERIFY(dlg);
        QString caption;
        int paintsWhileOpen = -1, paintsLater = -1;
        int cursorWhileOpen = -1, cursorLater = -1;
        const auto cursor = [] { return g_renderState.row * 256 + g_renderState.column; };
        // Runs then after another rounds - 1 rounds of the loop that is running.
        std::function<void(int, std::function<void()>)> afterRounds = [&](int rounds, std::function<void()> then) {
            QTimer::singleShot(0, [&afterRounds, rounds, then] {
                if (rounds <= 1) {
                    then();
                } else {
                    afterRounds(rounds - 1, then);
                }
            });
        };
        AtLoopPaint probe(*dlg, 3, [&] {
            // These run in the about box's own modal loop: the first as soon
            // as it runs, the second a hundred rounds of it later, rounds in
            // which the render would have gone on had it not paused.
            QTimer::singleShot(0, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                if (modal) caption = modal->windowTitle();
                paintsWhileOpen = dlg->LoopPaintCount();
                cursorWhileOpen = cursor();
                afterRounds(100, [&] {
                    paintsLater = dlg->LoopPaintCount();
                    cursorLater = cursor();
                    if (QWidget* modal = QApplication::activeModalWidget()) QTest::keyClick(modal, Qt::Key_Return);
                });
            });
            const QAction* about = FindAction(dlg->GetSystemMenu(), kAboutItem);
            QVERIFY(about);
            const_cast<QAction*>(about)->trigger();
        });
        QTest::mouseClick(Button(*dlg, 1000), Qt::LeftButton);
        QCOMPARE(caption, QString::fromUtf8(u8"Lumboxのﾊﾞｰｼﾞｮﾝ情報"));
        QCOMPARE(paintsWhileOpen, 3);
        QCOMPARE(paintsLater, 3);
        QCOMPARE(cursorWhileOpen, 4 * 1001);
        QCOMPARE(cursorLater, 4 * 1001);
        // Then it went on where it stopped and finished normally.
        QCOMPARE(dlg->LoopPaintCount(), 67);
        QCOMPARE(dlg->BatchCount(), 66);
        QVERIFY(CopyFrameBuffer() == m_headless);
    }

    // During a render the keys do nothing; afterwards they are the dialog's again.
    void keysDuringRender_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("resultAfter");  // -1: the dialog stays open
        QTest::addColumn<int>("focusAfter");   // id of the focused button then
        QTest::newRow("Return") << int(Qt::Key_Return) << int(QDialog::Accepted) << 1;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << int(QDialog::Accepted) << 1;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(QDialog::Rejected) << 1;
        QTest::newRow("Tab") << int(Qt::Key_Tab) << -1 << 2;
        QTest::newRow("Backtab") << int(Qt::Key_Backtab) << -1 << 1000;
    }
    void keysDuringRender() {
        QFETCH(int, key);
        QFETCH(int, resultAfter);
        QFETCH(int, focusAfter);
        auto dlg = ShowDialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), Button(*dlg, 1), kGenerousMs);
        AtLoopPaint probe(*dlg, 3, [&] {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus, Qt::Key(key));
            QTest::keyClick(focus, Qt::Key(key));
        });
        int result = -1;
        connect(dlg.get(), &QDialog::finished, dlg.get(), [&](int r) { result = r; });
        // Focus stays on OK though the click goes to Render.
        QMetaObject::invokeMethod(Button(*dlg, 1000), "click");
        QCOMPARE(dlg->LoopPaintCount(), 67);
        QCOMPARE(result, -1);
        QVERIFY(dlg->isVisible());
        QCOMPARE(QApplication::focusWidget(), Button(*dlg, 1));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(result, resultAfter);
        QCOMPARE(QApplication::focusWidget(), resultAfter == -1 ? Button(*dlg, focusAfter) : QApplication::focusWidget());
    }

    // Right-click opens the menu at the pointer, Alt+Space at the client's
    // corner, Shift+F10 and the Menu key in the middle of the focused control.
    void windowMenu_data() {
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("focus");  // the button that has the focus
        QTest::newRow("right click") << 0 << 1;
        QTest::newRow("Alt+Space") << 1 << 1000;
        QTest::newRow("Shift+F10 on OK") << 2 << 1;
        QTest::newRow("Shift+F10 on Render") << 2 << 1000;
        QTest::newRow("Menu key on Cancel") << 3 << 2;
        QTest::newRow("Menu key on Render") << 3 << 1000;
    }
    void windowMenu() {
        QFETCH(int, how);
        QFETCH(int, focus);
        auto dlg = ShowDialog();
        QVERIFY(dlg);
        QMenu* menu = dlg->GetSystemMenu();
        const QList<QAction*> items = menu->actions();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0]->text(), QString::fromUtf8(u8"閉じる(&C)"));
        QVERIFY(items[1]->isSeparator());
        QCOMPARE(items[2]->text(), kAboutItem);
        QPushButton* control = Button(*dlg, focus);
        control->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), control, kGenerousMs);

        // Through the window, as the window system delivers input.
        QWindow* window = dlg->windowHandle();
        QPoint at;
        switch (how) {
        case 0:
            QTest::mouseClick(window, Qt::RightButton, {}, QPoint(300, 200));
            at = dlg->mapToGlobal(QPoint(300, 200));
            break;
        case 1:
            QTest::keyClick(window, Qt::Key_Space, Qt::AltModifier);
            at = dlg->mapToGlobal(QPoint(0, 0));
            break;
        case 2:
            QTest::keyClick(window, Qt::Key_F10, Qt::ShiftModifier);
            at = control->mapToGlobal(control->rect().center());
            break;
        case 3:
            QTest::keyClick(window, Qt::Key_Menu);
            at = control->mapToGlobal(control->rect().center());
            break;
        }
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), kGenerousMs);
        // A control's middle may be rounded either way.
        QVERIFY2((menu->pos() - at).manhattanLength() <= 1,
                 qPrintable(QStringLiteral("menu at (%1, %2), want (%3, %4)")
                                .arg(menu->pos().x()).arg(menu->pos().y()).arg(at.x()).arg(at.y())));
        menu->close();
    }
};

QTEST_MAIN(LumboxDlgTest)
#include "lumbox_dlg_test.moc"
