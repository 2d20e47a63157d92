#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class QWidget;
class QWindow;

namespace lumbox::test {

// SHA-256 of the whole frame buffer, as lower-case hex.
QByteArray FrameBufferSha256();

// A whole number from the environment, or fallback when unset or not a number.
int EnvInt(const char* name, int fallback);

// Clicks w at local through its top-level window, as the window system would
// deliver it: modal boxes block it and an open popup takes it. Returns false,
// clicking nothing, when the point lies outside the window (a user cannot
// click what is not shown).
bool ClickThroughWindow(QWidget* w, Qt::MouseButton button, QPoint local);

// The window manager's close button on window, delivered only where Qt would
// let a window system's close through: to a window no modal one blocks.
// (QWindow::close() itself is let through everywhere.)
void WindowManagerClose(QWindow* window);

// Puts a press and a release of the left button at the centre of w into the
// queue; both are dispatched by whichever loop drains the queue next.
void PostClick(QWidget* w);

// Ends the process when one case outlives its limit. A hang inside the render
// loop's drain never returns to any Qt timer, so only another thread can see it;
// aborting fails the test where CTest would otherwise wait for its own timeout.
class Watchdog {
public:
    Watchdog();
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void Arm(std::chrono::seconds limit, const QString& what);
    void Disarm();

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_armed = false;
    std::chrono::steady_clock::time_point m_deadline;
    QByteArray m_what;
    std::thread m_thread;
};

}  // namespace lumbox::test
