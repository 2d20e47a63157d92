#include "tool_runner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace lumbox::test {
namespace {

constexpr int kRunTimeoutMs = 300000;
constexpr auto kWaitLimit = std::chrono::minutes(1);

RunResult Finish(QProcess& p, const char* what) {
    RunResult r;
    if (!p.waitForFinished(kRunTimeoutMs) || p.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << what << " did not exit normally: " << p.errorString().toStdString();
        return r;
    }
    r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// Calls ready() until it answers, checking every millisecond: the events
// waited for come from another process, which has no way to tell us.
template <typename Ready>
bool WaitFor(qint64 pid, Ready ready) {
    const auto give_up = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < give_up) {
        if (ready()) return true;
        if (!QFile::exists(QStringLiteral("/proc/%1").arg(pid))) return false;
        QThread::usleep(1000);
    }
    return false;
}

}  // namespace

void StartTool(QProcess& p, const QStringList& args, const QString& dir, const std::function<void()>& in_child) {
    p.setProgram(QStringLiteral(LUMBOX_RENDER_PATH));
    p.setArguments(args);
    p.setWorkingDirectory(dir);
    if (in_child) p.setChildProcessModifier(in_child);
    p.start();
}

RunResult RunTool(const QStringList& args, const QString& dir, const std::function<void()>& in_child) {
    return RunProgram(QStringLiteral(LUMBOX_RENDER_PATH), args, dir, in_child);
}

RunResult RunProgram(const QString& program, const QStringList& args, const QString& dir,
                     const std::function<void()>& in_child) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setWorkingDirectory(dir);
    if (in_child) p.setChildProcessModifier(in_child);
    p.start();
    return Finish(p, "lumbox-render");
}

RunResult RunShell(const QString& script, const QString& dir) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOOL"), QStringLiteral(LUMBOX_RENDER_PATH));
    p.setProcessEnvironment(env);
    p.setProgram(QStringLiteral("/bin/bash"));
    p.setArguments({QStringLiteral("-c"), script});
    p.setWorkingDirectory(dir);
    p.start();
    return Finish(p, "the shell");
}

QString CopyOfToolIn(const QString& dir) {
    const QString copy = QDir(dir).filePath(QStringLiteral("lumbox-render"));
    if (!QFile::copy(QStringLiteral(LUMBOX_RENDER_PATH), copy)) return {};
    if (::chmod(QFile::encodeName(copy).constData(), 0755) != 0) return {};
    // Its EXR writer, which it finds beside itself.
    const QString module = QDir(dir).filePath(QStringLiteral("lumbox-render-exr.so"));
    if (!QFile::copy(QStringLiteral(LUMBOX_RENDER_EXR_MODULE_PATH), module)) return {};
    if (::chmod(QFile::encodeName(module).constData(), 0755) != 0) return {};
    if (::chmod(QFile::encodeName(dir).constData(), 0777) != 0) return {};
    return copy;
}

void BecomeNobody() {
    if (::geteuid() != 0) return;
    const gid_t nobody_group = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody_group) != 0 || ::setuid(65534) != 0) ::_exit(99);
}

bool WaitUntilBlockedIn(qint64 pid, long syscall_number) {
    const QString stat = QStringLiteral("/proc/%1/stat").arg(pid);
    const QString syscall = QStringLiteral("/proc/%1/syscall").arg(pid);
    return WaitFor(pid, [&] {
        // The state follows the name in parentheses: S, sleeping.
        const QByteArray s = ReadAll(stat);
        const qsizetype close = s.lastIndexOf(')');
        if (close < 0 || s.mid(close + 2, 1) != "S") return false;
        const QList<QByteArray> fields = ReadAll(syscall).split(' ');
        return !fields.isEmpty() && fields[0] == QByteArray::number(qlonglong(syscall_number));
    });
}

bool WaitUntilRendering(qint64 pid) {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    return WaitFor(pid, [&] { return Entries(tasks).size() > 1; });
}

long PeakKib(const std::vector<std::string>& args, const QString& dir) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, dir.toLocal8Bit().constData());
    std::vector<char*> argv;
    std::string tool = LUMBOX_RENDER_PATH;
    argv.push_back(tool.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char buf[65536];
    while (spawned == 0 && (::read(fds[0], buf, sizeof buf) > 0 || errno == EINTR)) {
    }
    ::close(fds[0]);
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QByteArray PpmPixels(const QByteArray& ppm, int width, int height) {
    const QByteArray header = QStringLiteral("P6\n%1 %2\n255\n").arg(width).arg(height).toLatin1();
    const qsizetype size = qsizetype(width) * height * 3;
    if (!ppm.startsWith(header) || ppm.size() != header.size() + size) return {};
    return ppm.mid(header.size());
}

}  // namespace lumbox::test
