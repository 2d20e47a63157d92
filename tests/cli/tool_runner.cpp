#include "tool_runner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace lumbox::test {

void StartTool(QProcess& p, const QStringList& args, const QString& dir, const std::function<void()>& in_child) {
    p.setProgram(QStringLiteral(LUMBOX_RENDER_PATH));
    p.setArguments(args);
    p.setWorkingDirectory(dir);
    if (in_child) p.setChildProcessModifier(in_child);
    p.start();
}

RunResult RunTool(const QStringList& args, const QString& dir, const std::function<void()>& in_child) {
    QProcess p;
    StartTool(p, args, dir, in_child);
    RunResult r;
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "lumbox-render did not exit normally: " << p.errorString().toStdString();
        return r;
    }
    r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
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
