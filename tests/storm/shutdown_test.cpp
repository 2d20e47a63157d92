// Stopping the program at every point of a render, through the whole start-up
// path: InitInstance builds the scene, runs the dialog modally and destroys the
// scene again. Wherever the stop lands, the dialog must end, the scene must be
// gone and nothing may leak.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "dialog_test_support.h"
#include "lumbox_app.h"
#include "lumbox_dlg.h"
#include "render/frame_buffer.h"
#include "scene/builtin_scene.h"
#include "storm_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define LUMBOX_LEAK_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMBOX_LEAK_SANITIZER 1
#endif
#endif

#ifdef LUMBOX_LEAK_SANITIZER
#include <sanitizer/lsan_interface.h>
#else
// Without LeakSanitizer, blocks from new that are still live are counted
// instead; Qt's own containers allocate with malloc and stay out of the count.
namespace {
long g_liveBlocks = 0;
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) {
        ++g_liveBlocks;
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
    if (p) {
        --g_liveBlocks;
        std::free(p);
    }
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
#endif

using namespace lumbox;
using namespace lumbox::test;

namespace {

enum class Stop { Cancel, Ok, Close, MenuClose };

// Point 0 is the idle dialog before any render, 1 to 66 the drain after that
// batch, 67 the idle dialog after a completed render.
constexpr int kLastBatch = 66;
constexpr int kAfterRender = 67;

bool SceneLive() {
    return g_boxList && g_shortBlockList && g_tallBlockList && g_sphere1List && g_sphere2List;
}
bool SceneGone() {
    return !g_boxList && !g_shortBlockList && !g_tallBlockList && !g_sphere1List && !g_sphere2List;
}

// Waits for InitInstance's dialog in its modal loop, starts the render and
// puts the stop into the queue so that the drain after batch `point` takes it.
class StopAt : public QObject {
public:
    StopAt(int point, Stop how) : m_point(point), m_how(how) {
        QTimer::singleShot(0, this, [this] { Start(); });
    }

    // What the dialog showed when it ended; it is gone once InitInstance returns.
    struct Seen {
        bool sceneLive = false;
        int result = -1;
        int batches = -1;
        int loopPaints = -1;
    };

    CLumboxDlg* m_dlg = nullptr;
    QPointer<QObject> m_alive;  // as a QObject: it is gone by the time anyone asks
    Seen m_seen;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched == m_dlg && m_dlg->RenderDepth() > 0 && !m_queued &&
            m_point >= 2 && m_point <= kLastBatch && m_dlg->LoopPaintCount() == m_point - 1) {
            QueueStop();
        }
        return false;
    }

private:
    void Start() {
        m_dlg = qobject_cast<CLumboxDlg*>(QApplication::activeModalWidget());
        if (!m_dlg) return;
        m_alive = m_dlg;
        m_seen.sceneLive = SceneLive();
        m_dlg->installEventFilter(this);
        connect(m_dlg, &QDialog::finished, this, [this](int result) {
            m_seen.result = result;
            m_seen.batches = m_dlg->BatchCount();
            m_seen.loopPaints = m_dlg->LoopPaintCount();
        });
        if (m_point == 0 || m_point == 1) QueueStop();  // point 1: waits in the queue for the first drain
        if (m_point == 0) return;
        QPushButton* render = Button(*m_dlg, 1000);
        ClickThroughWindow(render, Qt::LeftButton, render->rect().center());
        if (m_point == kAfterRender) QueueStop();
    }

    void QueueStop() {
        m_queued = true;
        QMetaObject::invokeMethod(this, [this] { DoStop(); }, Qt::QueuedConnection);
    }

    void DoStop() {
        switch (m_how) {
        case Stop::Cancel:
        case Stop::Ok: {
            QPushButton* b = Button(*m_dlg, m_how == Stop::Ok ? 1 : 2);
            ClickThroughWindow(b, Qt::LeftButton, b->rect().center());
            break;
        }
        case Stop::Close:
            m_dlg->windowHandle()->close();  // as the window manager asks
            break;
        case Stop::MenuClose:
            m_dlg->GetSystemMenu()->actions().first()->trigger();
            break;
        }
    }

    int m_point;
    Stop m_how;
    bool m_queued = false;
};

const char* Name(Stop how) {
    switch (how) {
    case Stop::Cancel: return "Cancel";
    case Stop::Ok: return "OK";
    case Stop::Close: return "Close";
    case Stop::MenuClose: return "window menu Close";
    }
    return "";
}

}  // namespace

Q_DECLARE_METATYPE(Stop)

class ShutdownTest : public QObject {
    Q_OBJECT

private:
    int m_points = 0;
    long m_liveAtStart = 0;
    Watchdog m_watchdog;

private slots:
    void initTestCase() {
        QVERIFY(SceneGone());
#ifndef LUMBOX_LEAK_SANITIZER
        // Qt fills its caches on the first dialog; later runs must leave the
        // count where they found it.
        StopAt warmUp(3, Stop::Cancel);
        theApp.InitInstance();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_liveAtStart = g_liveBlocks;
#endif
    }
    void cleanupTestCase() {
        qInfo("shutdown: %d points tried through InitInstance", m_points);
    }

    void stopAt_data() {
        QTest::addColumn<int>("point");
        QTest::addColumn<Stop>("how");
        for (int k = 0; k <= kAfterRender; ++k) {
            QTest::addRow("Cancel at %d", k) << k << Stop::Cancel;
        }
        for (Stop how : {Stop::Ok, Stop::Close, Stop::MenuClose}) {
            for (int k : {0, 1, 2, 33, 65, kLastBatch, kAfterRender}) QTest::addRow("%s at %d", Name(how), k) << k << how;
        }
    }
    void stopAt() {
        QFETCH(int, point);
        QFETCH(Stop, how);
        m_watchdog.Arm(std::chrono::seconds(60), QString::fromLatin1(QTest::currentDataTag()));
#ifndef LUMBOX_LEAK_SANITIZER
#endif
        StopAt::Seen seen;
        bool dialogGone = false;
        {
            StopAt stop(point, how);
            QCOMPARE(theApp.InitInstance(), false);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            seen = stop.m_seen;
            dialogGone = !stop.m_alive;
        }
        m_watchdog.Disarm();
        ++m_points;

        QVERIFY2(seen.sceneLive, "the scene was not built while the dialog ran");
        QVERIFY2(SceneGone(), "DestroyScene left a list behind");
        QVERIFY2(dialogGone, "the dialog outlived InitInstance");
        QCOMPARE(seen.result, int(how == Stop::Ok ? QDialog::Accepted : QDialog::Rejected));
        QCOMPARE(seen.batches, std::min(point, kLastBatch));
        // The stop came in the drain after the batch it was meant for.
        QCOMPARE(seen.loopPaints, point == kAfterRender ? 67 : std::max(0, point - 1));
        // And no pixel was rendered after it.
        const bool finished = point >= kLastBatch;
        QCOMPARE(g_renderState.active, finished ? 0 : 1);
        QCOMPARE(g_renderState.row * 256 + g_renderState.column, finished ? 65536 : point * 1001);

#ifdef LUMBOX_LEAK_SANITIZER
        QCOMPARE(__lsan_do_recoverable_leak_check(), 0);
#endif
    }

    // Qt frees and fills caches a block or two at a time at its own moments,
    // so one point's count is noise; a leak at every point is not. The five
    // lists alone are ten blocks.
    void nothingGrowsOverAllPoints() {
#ifdef LUMBOX_LEAK_SANITIZER
        QSKIP("LeakSanitizer checked each point");
#else
        const long growth = g_liveBlocks - m_liveAtStart;
        qInfo("shutdown: blocks from new still live after %d points: %ld more than before the first", m_points, growth);
        QVERIFY(m_points > 0);
        QVERIFY2(growth < m_points, qPrintable(QStringLiteral("%1 blocks more").arg(growth)));
#endif
    }
};

QTEST_MAIN(ShutdownTest)
#include "shutdown_test.moc"
