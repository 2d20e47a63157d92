#pragma once

// Runs one of the window programs to its end, for the tests of their command
// line and start-up.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace lumbox::test {

// Long enough for a sanitized build on a loaded machine: it only turns a hang
// into a failure.
constexpr int kProgramLimitMs = 120000;

// The environment with every variable that leads Qt to a display removed,
// then the given assignments ("NAME=value") made.
inline QProcessEnvironment DisplayEnvironment(const QStringList& assignments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) {
        env.remove(QString::fromLatin1(name));
    }
    for (const QString& assignment : assignments) {
        const qsizetype eq = assignment.indexOf(QLatin1Char('='));
        env.insert(assignment.left(eq), assignment.mid(eq + 1));
    }
    return env;
}

struct ProgramRun {
    int status = -1;  // stays -1 unless the program exited normally
    QByteArray out;
    QByteArray err;
};

// stdoutFile, if given, takes the program's standard output.
inline ProgramRun RunProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                             const QString& stdoutFile = QString()) {
    QProcess process;
    process.setProcessEnvironment(env);
    if (!stdoutFile.isEmpty()) process.setStandardOutputFile(stdoutFile);
    process.start(program, args);
    ProgramRun run;
    if (!process.waitForFinished(kProgramLimitMs) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished(kProgramLimitMs);
        return run;
    }
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

}  // namespace lumbox::test
