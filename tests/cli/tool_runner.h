#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace lumbox::test {

struct RunResult {
    int code = -1;
    QByteArray out;  // bytes: with -o - the picture itself
    QString err;
};

// Runs lumbox-render with args in dir and waits for it; in_child runs in the
// child after its standard streams are set up, before exec.
RunResult RunTool(const QStringList& args, const QString& dir, const std::function<void()>& in_child = nullptr);

// The same for another copy of the tool, at program.
RunResult RunProgram(const QString& program, const QStringList& args, const QString& dir,
                     const std::function<void()>& in_child = nullptr);

// Starts lumbox-render without waiting.
void StartTool(QProcess& p, const QStringList& args, const QString& dir,
               const std::function<void()>& in_child = nullptr);

// Runs a bash script in dir with $TOOL naming lumbox-render, as a shell would
// call it; code is the script's exit status.
RunResult RunShell(const QString& script, const QString& dir);

// A copy of lumbox-render and its EXR module (lumbox-render-exr.so) in dir,
// which is made reachable for every user (the checkout may be in a folder only
// its owner can enter); empty on failure.
QString CopyOfToolIn(const QString& dir);

// For in_child: become nobody (as root only), or end the child with 99.
void BecomeNobody();

// Waits until the process's main thread sleeps in the system call number
// (from <sys/syscall.h>), e.g. an open waiting for a FIFO's reader. False if
// it ended first or after a minute, which only turns a hang into a failure.
bool WaitUntilBlockedIn(qint64 pid, long syscall_number);

// Waits until the process runs more than one thread: the render has begun
// (its workers exist only while it renders). False as above.
bool WaitUntilRendering(qint64 pid);

// The peak resident memory in KiB of the tool run with args in dir, its
// standard output drained from a pipe; -1 if it failed or exited other than 0.
long PeakKib(const std::vector<std::string>& args, const QString& dir);

QByteArray ReadAll(const QString& path);
bool WriteAll(const QString& path, const QByteArray& bytes);

// The folder's entries, hidden ones included, so a stray temporary file shows.
QStringList Entries(const QString& dir);

// The pixel bytes of a binary PPM as written by the tool (header "P6\nW H\n255\n").
QByteArray PpmPixels(const QByteArray& ppm, int width, int height);

}  // namespace lumbox::test
