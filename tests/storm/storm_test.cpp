// Seeded storms of user input on the application dialog, during renders and
// between them: button clicks, keys, resizes asked for from 0 x 0 to
// 3000 x 3000 (the dialog holds its minimum size against the small ones), the
// window menu and about boxes. Every input arrives through the event queue, so
// most of it is dispatched by the render loop's own drain. Nothing may crash or
// hang, and a dialog the storm did not end must still render the exact picture.
// A seed's inputs depend on the seed alone, so a failing seed replays.
#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <random>

#include "about_dlg.h"
#include "dialog_test_support.h"
#include "lumbox_dlg.h"
#include "render/frame_buffer.h"
#include "scene/builtin_scene.h"
#include "storm_support.h"

using namespace lumbox;
using namespace lumbox::test;

namespace {

// The result the storm's own end gives the dialog, apart from OK's and Cancel's.
constexpr int kSurvived = 7;

// The grab of the finished window is checked pixel by pixel only up to this
// size; beyond it the check would cost more than the rest of the seed.
constexpr int kLargestGrab = 1200;

struct Figures {
    long events = 0;
    long renders = 0;
    long ended = 0;
    long survived = 0;
    long aboutBoxes = 0;
    long menus = 0;
    long resizes = 0;
    long misnamedModal = 0;  // inputs that met an about box activeModalWidget() did not name
    int maxDepth = 0;
};

// What one seed did, to compare two runs of it.
struct Replay {
    long events = 0;
    QByteArray trace;  // digest of every input with the batch and depth it met
};

// The offscreen platform says so at every popup; it is not the dialog's doing.
QtMessageHandler g_testHandler = nullptr;
void DropPlatformNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support"))) return;
    g_testHandler(type, context, message);
}

const char* const kShownAt = "stormShownAt";

// The about box on top: the visible one shown last. Found among the top-level
// widgets, because after a resize to a zero side while a box is open, Qt 6.4's
// modal stack has the dialog on top again and activeModalWidget() names it.
CAboutDlg* OpenAboutBox() {
    CAboutDlg* top = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* about = qobject_cast<CAboutDlg*>(w);
        if (about && about->isVisible() &&
            (!top || about->property(kShownAt).toLongLong() > top->property(kShownAt).toLongLong())) {
            top = about;
        }
    }
    return top;
}

// Drives one seed. Its sequence of inputs depends on the seed alone: the only
// clock is the dialog's batch count. The next burst of input is put into the
// queue either at once or when the render has done a chosen number of further
// batches, so the input lands in the drain after a known batch. When no batch
// can come (no render runs, or an about box pauses it) or a box or menu
// opens, the burst goes at once.
class Storm : public QObject {
public:
    Storm(CLumboxDlg& dlg, quint32 seed, const Picture& headless, Figures& figures)
        : m_dlg(dlg), m_rng(seed), m_headless(headless), m_figures(figures), m_trace(QCryptographicHash::Sha256) {
        m_left = 20 + Pick(41);
        connect(&m_dlg, &QDialog::finished, this, [this](int result) {
            if (result != kSurvived) m_ended = true;
            m_target = -1;
        });
        connect(Button(m_dlg, 1000), &QPushButton::clicked, this, [this] { ++m_figures.renders; });
        qApp->installEventFilter(this);
        Arm();
        Advance();
    }
    ~Storm() override { qApp->removeEventFilter(this); }

    const QString& Failure() const { return m_failure; }
    bool Ended() const { return m_ended; }
    Replay Result() const { return {m_events, m_trace.result().toHex()}; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            const bool about = qobject_cast<CAboutDlg*>(watched) != nullptr;
            const bool menu = qobject_cast<QMenu*>(watched) != nullptr;
            if (about) {
                ++m_figures.aboutBoxes;
                watched->setProperty(kShownAt, ++m_shown);
            }
            if (menu) ++m_figures.menus;
            if ((about || menu) && m_target >= 0) Fire();
        } else if (watched == &m_dlg && event->type() == QEvent::Paint) {
            m_figures.maxDepth = std::max(m_figures.maxDepth, m_dlg.RenderDepth());
            if (m_target >= 0 && m_dlg.BatchCount() >= m_target) Fire();
        }
        return false;
    }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    void Fail(const QString& what) {
        if (m_failure.isEmpty()) m_failure = what;
    }

    // One input: the trace records what it was and when it came.
    void Note(int what) {
        const int words[] = {what, m_dlg.BatchCount(), m_dlg.RenderDepth(), m_dlg.width(), m_dlg.height()};
        m_trace.addData(QByteArrayView(reinterpret_cast<const char*>(words), sizeof(words)));
    }

    void Arm() {
        if (m_left <= 0 || m_ended) return;
        if (Pick(3) == 0) {
            Fire();
        } else {
            m_target = m_dlg.BatchCount() + 1 + Pick(6);
        }
    }

    // A burst of several inputs models a user quicker than the batch: all of
    // them wait in the queue for the same drain.
    void Fire() {
        m_target = -1;
        const int burst = Pick(4) == 0 ? 2 + Pick(3) : 1;
        for (int i = 0; i < burst; ++i) {
            ++m_queued;
            QMetaObject::invokeMethod(
                this,
                [this, last = i == burst - 1] {
                    --m_queued;
                    // Armed first: the input may start a render, which runs
                    // inside Act, and the next input belongs inside it.
                    if (last) Arm();
                    if (!m_ended && m_left > 0) Deliver([this] { Act(); });
                    Advance();
                },
                Qt::QueuedConnection);
        }
    }

    // A key click pumps between press and release, so an input can be half
    // delivered while the next one runs; the last render must wait for it.
    template <typename F>
    void Deliver(F input) {
        ++m_acting;
        input();
        --m_acting;
    }

    // After each input: the storm goes on at once where no batch would come
    // to carry it, and once the sequence is over it winds down.
    void Advance() {
        if (m_queued > 0) return;
        if (m_left > 0 && !m_ended) {
            if (m_target >= 0 && (m_dlg.RenderDepth() == 0 || OpenAboutBox())) Fire();
            return;
        }
        if (m_windDownQueued) return;
        m_windDownQueued = true;
        QMetaObject::invokeMethod(this, [this] { WindDown(); }, Qt::QueuedConnection);
    }

    // The sequence is over, or the dialog has ended: put away what is still
    // open the way a user would, then, if the dialog lives, the last render
    // from its own loop. A render under way returns into the input that
    // started it, which advances again.
    void WindDown() {
        m_windDownQueued = false;
        if (QWidget* popup = QApplication::activePopupWidget()) {
            Note(900);
            Deliver([popup] { QTest::keyClick(popup, Qt::Key_Escape); });
        } else if (CAboutDlg* about = OpenAboutBox()) {
            Note(901);
            Deliver([this, about] { Key(about->windowHandle(), Qt::Key_Escape); });
        } else if (!m_ended && m_acting == 0 && m_dlg.RenderDepth() == 0) {
            FinalRender();
            return;
        } else {
            return;
        }
        Advance();
    }

    void Act() {
        --m_left;
        ++m_events;
        ++m_figures.events;
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            ActOnMenu(menu);
        } else if (CAboutDlg* about = OpenAboutBox()) {
            if (QApplication::activeModalWidget() != about) ++m_figures.misnamedModal;
            // Now and then the input goes to the dialog the box blocks, or
            // the window manager resizes the dialog behind it.
            const int r = Pick(8);
            if (r < 2) {
                ActOnDialog();
            } else if (r == 2) {
                Note(1200);
                Resize();
            } else {
                ActOnAbout(about);
            }
        } else {
            ActOnDialog();
        }
    }

    int RandomSide() {
        switch (Pick(4)) {
        case 0: return Pick(4) == 0 ? 0 : Pick(141);  // no side at all, or too small for a picture
        case 1: return Pick(601);
        case 2: return Pick(1201);
        default: return Pick(3001);
        }
    }

    // Sizes below the dialog's minimum are asked for too: they must be held
    // at the minimum, whatever the render or an open about box is doing.
    void Resize() {
        ++m_figures.resizes;
        m_dlg.resize(RandomSide(), RandomSide());
    }

    void Key(QWindow* window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        if (window && window->isVisible()) QTest::keyClick(window, key, mods);
    }

    void RightClickDialog() {
        ClickThroughWindow(&m_dlg, Qt::RightButton,
                           QPoint(Pick(std::max(1, m_dlg.width())), Pick(std::max(1, m_dlg.height()))));
    }

    void ClickItem(QMenu* menu, QAction* item) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    }

    void ActOnDialog() {
        QWindow* window = m_dlg.windowHandle();
        static const Qt::Key kDialogKeys[] = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Tab,
                                              Qt::Key_Backtab};
        static const Qt::Key kOtherKeys[] = {Qt::Key_Space, Qt::Key_Menu, Qt::Key_A, Qt::Key_C, Qt::Key_R,
                                             Qt::Key_O, Qt::Key_X, Qt::Key_Down, Qt::Key_Up};
        // Per thousand; the inputs that end the dialog are rare enough that
        // about a quarter of the sequences survive to the last render (the
        // window menu's Close and its mnemonic end many of the others).
        const int r = Pick(1000);
        Note(r);
        if (r < 420) {
            QPushButton* render = Button(m_dlg, 1000);
            ClickThroughWindow(render, Qt::LeftButton, render->rect().center());
        } else if (r < 424) {
            QPushButton* ok = Button(m_dlg, 1);
            ClickThroughWindow(ok, Qt::LeftButton, ok->rect().center());
        } else if (r < 428) {
            QPushButton* cancel = Button(m_dlg, 2);
            ClickThroughWindow(cancel, Qt::LeftButton, cancel->rect().center());
        } else if (r < 445) {
            Key(window, kDialogKeys[Pick(5)]);
        } else if (r < 570) {
            Key(window, kOtherKeys[Pick(9)]);
        } else if (r < 630) {
            Key(window, Pick(2) ? Qt::Key_Space : Qt::Key_F10, Pick(2) ? Qt::AltModifier : Qt::ShiftModifier);
        } else if (r < 730) {
            RightClickDialog();
        } else if (r < 880) {
            Resize();
        } else if (r < 883) {
            WindowManagerClose(window);
        } else {
            // The about item in one go: the window menu, then its last item.
            // Where a box blocks the dialog, no menu opens.
            RightClickDialog();
            if (QApplication::activePopupWidget() == m_dlg.GetSystemMenu()) {
                ClickItem(m_dlg.GetSystemMenu(), m_dlg.GetSystemMenu()->actions().last());
            }
        }
    }

    void ActOnMenu(QMenu* menu) {
        static const Qt::Key kMenuKeys[] = {Qt::Key_Down, Qt::Key_Up, Qt::Key_Return, Qt::Key_Escape,
                                            Qt::Key_C,    Qt::Key_A,  Qt::Key_Space};
        const QList<QAction*> items = menu->actions();
        const int r = Pick(10);
        if (r < 7) Note(1000 + r);
        switch (r) {
        case 0:
        case 1:
        case 2:
            QTest::keyClick(menu, kMenuKeys[Pick(7)]);
            break;
        case 3:
        case 4:
            ClickItem(menu, Pick(4) == 0 ? items.first() : items.last());  // Close, or the about item
            break;
        case 5:
            ClickThroughWindow(&m_dlg, Qt::LeftButton, QPoint(Pick(std::max(1, m_dlg.width())), 0));
            break;
        case 6:
            RightClickDialog();  // on the dialog beside the menu: the menu closes or moves
            break;
        default:
            ActOnDialog();
        }
    }

    // Five of the eight inputs close the box.
    void ActOnAbout(CAboutDlg* about) {
        QWindow* window = about->windowHandle();
        const int r = Pick(8);
        Note(1100 + r);
        switch (r) {
        case 0: Key(window, Qt::Key_Return); break;
        case 1: Key(window, Qt::Key_Escape); break;
        case 2: Key(window, Qt::Key_Space); break;
        case 3: {
            auto* ok = about->findChild<QPushButton*>(QStringLiteral("1"));
            if (ok) ClickThroughWindow(ok, Qt::LeftButton, ok->rect().center());
            break;
        }
        case 4: WindowManagerClose(window); break;
        case 5: Key(window, Qt::Key_Tab); break;
        case 6: Key(window, Qt::Key_A); break;
        default:
            ClickThroughWindow(about, Qt::LeftButton,
                               QPoint(Pick(std::max(1, about->width())), Pick(std::max(1, about->height()))));
        }
    }

    // Inside the dialog's own modal loop, with no render running and nothing open.
    void FinalRender() {
        const int batches = m_dlg.BatchCount();
        const int paints = m_dlg.LoopPaintCount();
        Button(m_dlg, 1000)->click();
        if (m_dlg.BatchCount() - batches != 66 || m_dlg.LoopPaintCount() - paints != 67) {
            Fail(QStringLiteral("the last render took %1 batches and %2 loop paints, not 66 and 67")
                     .arg(m_dlg.BatchCount() - batches)
                     .arg(m_dlg.LoopPaintCount() - paints));
        }
        if (m_dlg.RenderDepth() != 0) Fail(QStringLiteral("render depth %1 after the last render").arg(m_dlg.RenderDepth()));
        if (CopyFrameBuffer() != m_headless) {
            Fail(QStringLiteral("the last render's picture differs from the headless one (SHA-256 %1)")
                     .arg(QString::fromLatin1(FrameBufferSha256())));
        }
        // What the loop's own paints left on screen, resizes and all.
        const QSize size = m_dlg.size();
        if (m_dlg.isVisible() && size.width() <= kLargestGrab && size.height() <= kLargestGrab) {
            const QImage screen =
                m_dlg.screen()->grabWindow(m_dlg.winId()).toImage().convertToFormat(QImage::Format_RGB32);
            QString firstBad;
            const long long bad = CountMapped(screen, m_headless.data(), size.width(), size.height(), &firstBad);
            if (bad != 0) {
                Fail(QStringLiteral("%1 x %2 window: %3 pixels of the square wrong, first %4")
                         .arg(size.width()).arg(size.height()).arg(bad).arg(firstBad));
            }
        }
        m_dlg.done(kSurvived);
    }

    CLumboxDlg& m_dlg;
    std::mt19937 m_rng;
    const Picture& m_headless;
    Figures& m_figures;
    QCryptographicHash m_trace;
    long m_events = 0;
    qlonglong m_shown = 0;
    int m_left = 0;
    int m_target = -1;  // the batch count at which the next burst is queued; -1: none waits
    int m_queued = 0;   // inputs in the queue, not yet dispatched
    int m_acting = 0;   // inputs being delivered
    bool m_ended = false;
    bool m_windDownQueued = false;
    QString m_failure;
};

}  // namespace

class StormTest : public QObject {
    Q_OBJECT

private:
    Picture m_headless;

    // Runs one seed from the program's start; false, with the failure
    // recorded by QtTest, when the seed went wrong.
    bool RunSeed(int seed, Watchdog& watchdog, Figures& figures, Replay* replay) {
        watchdog.Arm(std::chrono::seconds(120), QStringLiteral("storm seed %1").arg(seed));
        ResetRender();  // each seed starts like the program, from the gradient
        CLumboxDlg dlg;
        Storm storm(dlg, static_cast<quint32>(seed), m_headless, figures);
        const int result = dlg.exec();
        watchdog.Disarm();
        if (replay) *replay = storm.Result();
        const QString where = QStringLiteral("seed %1 (replay it alone with LUMBOX_STORM_FIRST_SEED=%1 "
                                             "LUMBOX_STORM_SEEDS=1): ").arg(seed);
        [&] {
            QVERIFY2(storm.Failure().isEmpty(), qPrintable(where + storm.Failure()));
            QVERIFY2(dlg.RenderDepth() == 0, qPrintable(where + QStringLiteral("a render outlived the dialog")));
            QVERIFY2(!dlg.isVisible(), qPrintable(where + QStringLiteral("still shown after its modal run")));
            QVERIFY2(!OpenAboutBox(), qPrintable(where + QStringLiteral("an about box outlived the dialog")));
            if (storm.Ended()) {
                QVERIFY2(result == QDialog::Accepted || result == QDialog::Rejected,
                         qPrintable(where + QStringLiteral("ended with %1").arg(result)));
                ++figures.ended;
            } else {
                QVERIFY2(result == kSurvived, qPrintable(where + QStringLiteral("ended with %1").arg(result)));
                ++figures.survived;
            }
        }();
        return !QTest::currentTestFailed();
    }

private slots:
    void initTestCase() {
        g_testHandler = qInstallMessageHandler(DropPlatformNotes);
        BuildScene();
        m_headless = RenderHeadless();
        QCOMPARE(FrameBufferSha256(), QByteArray(LUMBOX_PICTURE_SHA256));
    }
    void cleanupTestCase() { DestroyScene(); }

    void storm() {
        const int seeds = EnvInt("LUMBOX_STORM_SEEDS", LUMBOX_STORM_DEFAULT_SEEDS);
        const int first = EnvInt("LUMBOX_STORM_FIRST_SEED", 1);
        qInfo("storm: %d seeds from %d (LUMBOX_STORM_SEEDS, LUMBOX_STORM_FIRST_SEED; default %d in this build)",
              seeds, first, LUMBOX_STORM_DEFAULT_SEEDS);
        Figures figures;
        Watchdog watchdog;
        QCryptographicHash traces(QCryptographicHash::Sha256);
        for (int seed = first; seed < first + seeds; ++seed) {
            Replay replay;
            if (!RunSeed(seed, watchdog, figures, &replay)) return;
            traces.addData(replay.trace);
        }
        qInfo("storm: %d seeds, %ld events, %ld renders started, %ld dialogs ended by the storm, "
              "%ld survived and rendered the exact picture",
              seeds, figures.events, figures.renders, figures.ended, figures.survived);
        qInfo("storm: %ld about boxes, %ld window menus opened, %ld resizes, deepest render nesting %d",
              figures.aboutBoxes, figures.menus, figures.resizes, figures.maxDepth);
        qInfo("storm: %ld inputs met an about box that activeModalWidget() did not name", figures.misnamedModal);
        qInfo("storm: digest of all traces %s", traces.result().toHex().left(16).constData());
        // A storm that never reaches its targets proves nothing; a handful of
        // seeds replayed on their own need not reach them all.
        if (seeds < 100) return;
        QVERIFY(figures.ended > 0 && figures.survived > 0);
        QVERIFY(figures.maxDepth > 1 && figures.aboutBoxes > 0 && figures.menus > 0);
    }

    // A failing seed is only worth its number if it fails again: each seed's
    // inputs, and the batch and depth each one met, must repeat exactly.
    void replaysExactly() {
        const int first = EnvInt("LUMBOX_STORM_FIRST_SEED", 1);
        const int seeds = std::min(20, EnvInt("LUMBOX_STORM_SEEDS", LUMBOX_STORM_DEFAULT_SEEDS));
        Watchdog watchdog;
        for (int seed = first; seed < first + seeds; ++seed) {
            Figures figures;
            Replay once;
            Replay twice;
            if (!RunSeed(seed, watchdog, figures, &once) || !RunSeed(seed, watchdog, figures, &twice)) return;
            QVERIFY2(once.events == twice.events && once.trace == twice.trace,
                     qPrintable(QStringLiteral("seed %1: %2 events, then %3; traces %4 and %5")
                                    .arg(seed).arg(once.events).arg(twice.events)
                                    .arg(QString::fromLatin1(once.trace.left(16)))
                                    .arg(QString::fromLatin1(twice.trace.left(16)))));
        }
    }
};

QTEST_MAIN(StormTest)
#include "storm_test.moc"
