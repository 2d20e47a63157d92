#include "storm_support.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

#include "render/frame_buffer.h"

namespace lumbox::test {

QByteArray FrameBufferSha256() {
    const QByteArrayView bytes(GetFrameBuffer(), sizeof(FrameBuffer::bytes));
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

int EnvInt(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

bool ClickThroughWindow(QWidget* w, Qt::MouseButton button, QPoint local) {
    QWidget* top = w->window();
    QWindow* window = top->windowHandle();
    const QPoint at = w->mapTo(top, local);
    if (!window || !top->isVisible() || !top->rect().contains(at)) return false;
    QTest::mouseClick(window, button, {}, at);
    return true;
}

void WindowManagerClose(QWindow* window) {
    if (!window || !window->isVisible()) return;
    // Qt's own rule for application-modal windows: the topmost modal window
    // blocks every window that is neither itself nor one of its own.
    QWindow* modal = QGuiApplication::modalWindow();
    if (modal && modal != window && !modal->isAncestorOf(window, QWindow::IncludeTransients)) return;
    window->close();
}

void PostClick(QWidget* w) {
    const QPointF local = QRectF(w->rect()).center();
    const QPointF global = w->mapToGlobal(local);
    QCoreApplication::postEvent(
        w, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        w, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

Watchdog::Watchdog() : m_thread([this] { Run(); }) {}

Watchdog::~Watchdog() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void Watchdog::Arm(std::chrono::seconds limit, const QString& what) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = true;
        m_deadline = std::chrono::steady_clock::now() + limit;
        m_what = what.toUtf8();
    }
    m_wake.notify_all();
}

void Watchdog::Disarm() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_armed = false;
}

void Watchdog::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        if (m_armed && std::chrono::steady_clock::now() >= m_deadline) {
            std::fprintf(stderr, "FAIL: hung: %s did not finish within its limit\n", m_what.constData());
            std::fflush(stderr);
            std::abort();
        }
        m_wake.wait_for(lock, std::chrono::milliseconds(100));
    }
}

}  // namespace lumbox::test
