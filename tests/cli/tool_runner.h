#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace lumbox::test {

struct RunResult {
    int code = -1;
    QByteArray out;  // bytes: with -o - the picture itself
    QString err;
};

// Runs lumbox-render with args in dir and waits for it; in_child runs in the
// child after its standard streams are set up, before exec.
RunResult RunTool(const QStringList& args, const QString& dir, const std::function<void()>& in_child = nullptr);

// Starts lumbox-render without waiting.
void StartTool(QProcess& p, const QStringList& args, const QString& dir,
               const std::function<void()>& in_child = nullptr);

QByteArray ReadAll(const QString& path);
bool WriteAll(const QString& path, const QByteArray& bytes);

// The folder's entries, hidden ones included, so a stray temporary file shows.
QStringList Entries(const QString& dir);

// The pixel bytes of a binary PPM as written by the tool (header "P6\nW H\n255\n").
QByteArray PpmPixels(const QByteArray& ppm, int width, int height);

}  // namespace lumbox::test
