// Seeded storms of user input on the application dialog, during renders and
// between them: button clicks, keys, resizes from 0 x 0 to 3000 x 3000, the
// window menu and about boxes. Every input arrives through the event queue, so
// most of it is dispatched by the render loop's own drain. Nothing may crash or
// hang, and a dialog the storm did not end must still render the exact picture.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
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
    int maxDepth = 0;
};

// The offscreen platform says so at every popup; it is not the dialog's doing.
QtMessageHandler g_testHandler = nullptr;
void DropPlatformNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support"))) return;
    g_testHandler(type, context, message);
}

CAboutDlg* ActiveAboutBox() { return qobject_cast<CAboutDlg*>(QApplication::activeModalWidget()); }

// Drives one seed. The next burst of input is put into the queue either at
// once or when the render has done a chosen number of further batches, so the
// input lands in the drain after a known batch; a timer covers the states in
// which no batch comes (idle, about box open, window too small to paint).
class Storm : public QObject {
public:
    Storm(CLumboxDlg& dlg, quint32 seed, const Picture& headless, Figures& figures)
        : m_dlg(dlg), m_rng(seed), m_headless(headless), m_figures(figures) {
        m_left = 20 + Pick(41);
        connect(&m_dlg, &QDialog::finished, this, [this](int result) {
            if (result != kSurvived) m_ended = true;
            m_target = -1;
        });
        connect(Button(m_dlg, 1000), &QPushButton::clicked, this, [this] { ++m_figures.renders; });
        qApp->installEventFilter(this);
        m_tick.setTimerType(Qt::PreciseTimer);
        connect(&m_tick, &QTimer::timeout, this, [this] { Tick(); });
        m_tick.start(1);
        Arm();
    }
    ~Storm() override { qApp->removeEventFilter(this); }

    const QString& Failure() const { return m_failure; }
    bool Ended() const { return m_ended; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (qobject_cast<CAboutDlg*>(watched)) ++m_figures.aboutBoxes;
            if (qobject_cast<QMenu*>(watched)) ++m_figures.menus;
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
                    if (!m_ended && m_left > 0) Act();
                },
                Qt::QueuedConnection);
        }
    }

    void Tick() {
        if (m_target >= 0) {
            const bool paused = ActiveAboutBox() != nullptr;  // the render waits for the box
            if (m_dlg.RenderDepth() == 0 || paused || m_dlg.BatchCount() >= m_target + 2) Fire();
            return;
        }
        if (m_queued > 0 || (m_left > 0 && !m_ended)) return;
        // The sequence is over: put away what is still open, then the last render.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        } else if (CAboutDlg* about = ActiveAboutBox()) {
            about->reject();
        } else if (!m_ended && !m_finalQueued && m_acting == 0 && m_dlg.RenderDepth() == 0) {
            m_finalQueued = true;
            QMetaObject::invokeMethod(this, [this] { FinalRender(); }, Qt::QueuedConnection);
        }
    }

    void Act() {
        --m_left;
        ++m_figures.events;
        // A key click pumps between press and release, so an input can be
        // half delivered while the timer runs; the last render must wait for it.
        ++m_acting;
        const auto done = qScopeGuard([this] { --m_acting; });
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            ActOnMenu(menu);
        } else if (CAboutDlg* about = ActiveAboutBox()) {
            // Now and then the input goes to the dialog the box blocks.
            if (Pick(4) == 0) {
                ActOnDialog();
            } else {
                ActOnAbout(about);
            }
        } else {
            ActOnDialog();
        }
    }

    int RandomSide() {
        switch (Pick(4)) {
        case 0: return Pick(141);  // around the sizes that leave no picture
        case 1: return Pick(601);
        case 2: return Pick(1201);
        default: return Pick(3001);
        }
    }

    void Key(QWindow* window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        if (window && window->isVisible()) QTest::keyClick(window, key, mods);
    }

    void ActOnDialog() {
        QWindow* window = m_dlg.windowHandle();
        static const Qt::Key kDialogKeys[] = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Tab,
                                              Qt::Key_Backtab};
        static const Qt::Key kOtherKeys[] = {Qt::Key_Space, Qt::Key_Menu, Qt::Key_A, Qt::Key_C, Qt::Key_R,
                                             Qt::Key_O, Qt::Key_X, Qt::Key_Down, Qt::Key_Up};
        // Per thousand; the inputs that end the dialog are rare enough that
        // about half the sequences survive to the last render.
        const int r = Pick(1000);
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
            ClickThroughWindow(&m_dlg, Qt::RightButton,
                               QPoint(Pick(std::max(1, m_dlg.width())), Pick(std::max(1, m_dlg.height()))));
        } else if (r < 880) {
            ++m_figures.resizes;
            m_dlg.resize(RandomSide(), RandomSide());
        } else if (r < 883) {
            if (window && window->isVisible()) window->close();  // the window manager's close
        } else {
            // The about item, chosen as if from the menu.
            m_dlg.GetSystemMenu()->actions().last()->trigger();
        }
    }

    void ActOnMenu(QMenu* menu) {
        static const Qt::Key kMenuKeys[] = {Qt::Key_Down, Qt::Key_Up, Qt::Key_Return, Qt::Key_Escape,
                                            Qt::Key_C,    Qt::Key_A,  Qt::Key_Space};
        const QList<QAction*> items = menu->actions();
        switch (Pick(10)) {
        case 0:
        case 1:
        case 2:
            QTest::keyClick(menu, kMenuKeys[Pick(7)]);
            break;
        case 3:
        case 4: {
            const QAction* item = Pick(4) == 0 ? items.first() : items.last();  // Close, or the about item
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(const_cast<QAction*>(item)).center());
            break;
        }
        case 5:
            ClickThroughWindow(&m_dlg, Qt::LeftButton, QPoint(Pick(std::max(1, m_dlg.width())), 0));
            break;
        case 6:
            menu->close();
            break;
        default:
            ActOnDialog();
        }
    }

    void ActOnAbout(CAboutDlg* about) {
        QWindow* window = about->windowHandle();
        switch (Pick(6)) {
        case 0: Key(window, Qt::Key_Return); break;
        case 1: Key(window, Qt::Key_Escape); break;
        case 2: Key(window, Qt::Key_Space); break;
        case 3: {
            auto* ok = about->findChild<QPushButton*>(QStringLiteral("1"));
            if (ok) ClickThroughWindow(ok, Qt::LeftButton, ok->rect().center());
            break;
        }
        case 4:
            if (window) window->close();
            break;
        default:
            // Closed later from a timer, while the storm goes on meanwhile.
            QTimer::singleShot(Pick(20), about, [box = QPointer<CAboutDlg>(about)] {
                if (box) box->reject();
            });
        }
    }

    // Inside the dialog's own modal loop, with no render running and nothing open.
    void FinalRender() {
        if (m_ended) return;
        if (m_acting > 0 || m_dlg.RenderDepth() > 0) {  // dispatched inside a render after all: later
            m_finalQueued = false;
            return;
        }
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
    int m_left = 0;
    int m_target = -1;  // the batch count at which the next burst is queued; -1: none waits
    int m_queued = 0;   // inputs in the queue, not yet dispatched
    int m_acting = 0;   // inputs being delivered
    bool m_ended = false;
    bool m_finalQueued = false;
    QString m_failure;
    QTimer m_tick;
};

}  // namespace

class StormTest : public QObject {
    Q_OBJECT

private:
    Picture m_headless;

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
        for (int seed = first; seed < first + seeds; ++seed) {
            watchdog.Arm(std::chrono::seconds(120), QStringLiteral("storm seed %1").arg(seed));
            ResetRender();  // each seed starts like the program, from the gradient
            CLumboxDlg dlg;
            Storm storm(dlg, static_cast<quint32>(seed), m_headless, figures);
            const int result = dlg.exec();
            watchdog.Disarm();
            const QString where = QStringLiteral("seed %1: ").arg(seed);
            QVERIFY2(storm.Failure().isEmpty(), qPrintable(where + storm.Failure()));
            QCOMPARE(dlg.RenderDepth(), 0);
            QVERIFY2(!dlg.isVisible(), qPrintable(where + QStringLiteral("still shown after its modal run")));
            QVERIFY2(!ActiveAboutBox(), qPrintable(where + QStringLiteral("an about box outlived the dialog")));
            if (storm.Ended()) {
                QVERIFY2(result == QDialog::Accepted || result == QDialog::Rejected,
                         qPrintable(where + QStringLiteral("ended with %1").arg(result)));
                ++figures.ended;
            } else {
                QCOMPARE(result, kSurvived);
                ++figures.survived;
            }
        }
        qInfo("storm: %d seeds, %ld events, %ld renders started, %ld dialogs ended by the storm, "
              "%ld survived and rendered the exact picture",
              seeds, figures.events, figures.renders, figures.ended, figures.survived);
        qInfo("storm: %ld about boxes, %ld window menus opened, %ld resizes, deepest render nesting %d",
              figures.aboutBoxes, figures.menus, figures.resizes, figures.maxDepth);
        // A storm that never reaches its targets proves nothing.
        QVERIFY(figures.ended > 0 && figures.survived > 0);
        QVERIFY(figures.maxDepth > 1 && figures.aboutBoxes > 0 && figures.menus > 0);
    }
};

QTEST_MAIN(StormTest)
#include "storm_test.moc"
