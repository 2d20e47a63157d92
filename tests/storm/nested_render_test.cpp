// Presses of Render queued while a render runs, up to ten thousand. Each press
// that a drain dispatches starts a render one level deeper on the same stack,
// up to CLumboxDlg::kMaxRenderDepth levels; beyond them a press restarts the
// innermost render. So the stack never overflows; every level must return and
// the picture must end up exactly the frozen one.
#include <QPushButton>
#include <QtTest>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "dialog_test_support.h"
#include "lumbox_dlg.h"
#include "render/frame_buffer.h"
#include "scene/builtin_scene.h"
#include "storm_support.h"

using namespace lumbox;
using namespace lumbox::test;

namespace {

enum class Pattern {
    AllInOneDrain,  // every press waits in the queue for the same drain
    OnePerDrain,    // the next press arrives at each loop paint of the innermost render
    Random,         // seeded bursts and gaps, so inner renders also finish and the depth falls
};

// Queues the presses at loop paints and records how deep the renders went and
// how much stack each level took.
class Presser : public QObject {
public:
    Presser(CLumboxDlg& dlg, Pattern pattern, int presses, quint32 seed)
        : m_dlg(dlg), m_pattern(pattern), m_presses(presses), m_rng(seed) {
        dlg.installEventFilter(this);
    }

    int MaxDepth() const { return m_maxDepth; }
    int Posted() const { return m_posted; }
    std::intptr_t StackPerLevel() const {
        return m_maxDepth > 1 ? (m_stackAtDepth1 - m_stackAtMax) / (m_maxDepth - 1) : 0;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &m_dlg || event->type() != QEvent::Paint || m_dlg.RenderDepth() == 0) return false;
        const int depth = m_dlg.RenderDepth();
        const auto here = reinterpret_cast<std::intptr_t>(&depth);
        if (depth == 1 && m_stackAtDepth1 == 0) m_stackAtDepth1 = here;
        if (depth > m_maxDepth) {
            m_maxDepth = depth;
            m_stackAtMax = here;
        }
        const int paint = m_dlg.LoopPaintCount();
        if (paint == m_lastPaint || m_posted == m_presses) return false;  // once per loop paint
        m_lastPaint = paint;
        int now = 0;
        switch (m_pattern) {
        case Pattern::AllInOneDrain: now = paint == 3 ? m_presses : 0; break;
        case Pattern::OnePerDrain: now = paint >= 3 ? 1 : 0; break;
        case Pattern::Random:
            // Gaps beyond a whole render's 67 paints let inner renders finish.
            if (m_nextBurst == 0) m_nextBurst = paint + 1;
            if (paint >= m_nextBurst) {
                now = 1 + int(m_rng() % 8);
                m_nextBurst = paint + 1 + int(m_rng() % 90);
            }
            break;
        }
        for (int i = 0; i < now && m_posted < m_presses; ++i, ++m_posted) PostClick(Button(m_dlg, 1000));
        return false;
    }

private:
    CLumboxDlg& m_dlg;
    Pattern m_pattern;
    int m_presses;
    std::mt19937 m_rng;
    int m_lastPaint = 0;
    int m_nextBurst = 0;
    int m_posted = 0;
    int m_maxDepth = 0;
    std::intptr_t m_stackAtDepth1 = 0;
    std::intptr_t m_stackAtMax = 0;
};

}  // namespace

Q_DECLARE_METATYPE(Pattern)

class NestedRenderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { BuildScene(); }
    void cleanupTestCase() { DestroyScene(); }

    // Batches and loop paints follow from where each level was interrupted:
    // level L ran b_L batches before the press that nested the next one, then
    // after the inner render returned it painted once, found nothing left and
    // painted again. The innermost runs the whole 66 batches and 67 paints,
    // after one batch and paint more for each press that restarted it.
    void presses_data() {
        QTest::addColumn<Pattern>("pattern");
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("depth");    // -1: not fixed by the pattern
        QTest::addColumn<int>("batches");  // -1: likewise
        QTest::addColumn<int>("paints");
        constexpr int D = CLumboxDlg::kMaxRenderDepth;
        // Level 1 is interrupted in the drain after batch 4, each deeper level
        // in the drain of its first batch. The presses beyond D - 1 all restart
        // level D in that same drain; it then paints and renders from the start.
        QTest::newRow("40 in one drain") << Pattern::AllInOneDrain << 40 << 41 << 4 + 39 * 1 + 66
                                         << (3 + 2) + 39 * 2 + 67;
        for (int presses : {D - 1, D, 200, 10000}) {
            const int nested = std::min(presses, D - 1);  // levels 2 .. nested + 1
            const int restarts = presses - nested;
            QTest::addRow("%d in one drain", presses)
                << Pattern::AllInOneDrain << presses << nested + 1
                << 4 + (nested - 1) * 1 + (restarts ? 1 : 0) + 66
                << (3 + 2) + (nested - 1) * 2 + (restarts ? 1 : 0) + 67;
        }
        // With one press a paint, each deeper level is interrupted in the drain
        // of its second batch, and each restart of level D lets one batch and
        // one paint through.
        for (int presses : {200, 10000}) {
            const int nested = std::min(presses, D - 1);
            const int restarts = presses - nested;
            QTest::addRow("%d, one per drain", presses)
                << Pattern::OnePerDrain << presses << nested + 1
                << 4 + (nested - 1) * 2 + (restarts ? 1 + restarts : 0) + 66
                << (3 + 2) + (nested - 1) * 3 + (restarts ? 1 + restarts : 0) + 67;
        }
        QTest::newRow("200 in seeded bursts") << Pattern::Random << 200 << -1 << -1 << -1;
    }
    void presses() {
        QFETCH(Pattern, pattern);
        QFETCH(int, presses);
        QFETCH(int, depth);
        QFETCH(int, batches);
        QFETCH(int, paints);
        Watchdog watchdog;
        watchdog.Arm(std::chrono::seconds(400), QString::fromLatin1(QTest::currentDataTag()));
        ResetRender();
        CLumboxDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg, kGenerousMs));
        Presser presser(dlg, pattern, presses, 6);
        int returned = 0;  // the dialog's own slot runs first, so this counts returns from OnRender
        connect(Button(dlg, 1000), &QPushButton::clicked, &dlg, [&] { ++returned; });

        // When every render has finished before the next burst was due, the
        // user presses Render again from the idle dialog.
        int fromIdle = 0;
        while (presser.Posted() < presses) {
            Button(dlg, 1000)->click();
            ++fromIdle;
            QCoreApplication::processEvents();  // presses queued at the very last paint
        }
        QCOMPARE(presser.Posted(), presses);
        QCOMPARE(returned, presses + fromIdle);
        if (pattern != Pattern::Random) QCOMPARE(fromIdle, 1);
        QCOMPARE(dlg.RenderDepth(), 0);
        QCOMPARE(dlg.m_bStop, 0);  // a press at the cap restarts, it never stops
        if (depth >= 0) QCOMPARE(presser.MaxDepth(), depth);
        if (batches >= 0) QCOMPARE(dlg.BatchCount(), batches);
        if (paints >= 0) QCOMPARE(dlg.LoopPaintCount(), paints);
        QCOMPARE(FrameBufferSha256(), QByteArray(LUMBOX_PICTURE_SHA256));
        QVERIFY(dlg.isVisible());

        rlimit stack{};
        getrlimit(RLIMIT_STACK, &stack);
        qInfo("%s: %d presses, deepest nesting %d, about %lld bytes of stack per level (limit %lld), "
              "%d batches, %d loop paints, %d presses from the idle dialog",
              QTest::currentDataTag(), presses, presser.MaxDepth(), static_cast<long long>(presser.StackPerLevel()),
              static_cast<long long>(stack.rlim_cur), dlg.BatchCount(), dlg.LoopPaintCount(), fromIdle);
    }
};

QTEST_MAIN(NestedRenderTest)
#include "nested_render_test.moc"
