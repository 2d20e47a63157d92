// lumbox-view's command line and start-up, with no display at all: --help,
// --version and a bad line are answered before Qt looks for one, and a
// missing display is one line and status 3, never Qt's abort.

#include <QtTest>

#include "support/program_run.h"

namespace {

using lumbox::test::DisplayEnvironment;

lumbox::test::ProgramRun RunView(const QStringList& args, const QProcessEnvironment& env) {
    return lumbox::test::RunProgram(QStringLiteral(LUMBOX_VIEW), args, env);
}

}  // namespace

class ViewStartTest : public QObject {
    Q_OBJECT

private slots:
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("out");  // the start of standard output
        QTest::addColumn<QByteArray>("err");  // the start of standard error
        QTest::newRow("--help") << QStringList{"--help"} << 0 << QByteArray("Usage: lumbox-view [options]\n")
                                << QByteArray();
        QTest::newRow("--version") << QStringList{"--version"} << 0
                                   << QByteArray("lumbox-view " LUMBOX_VERSION "\n") << QByteArray();
        QTest::newRow("Qt's options pass") << QStringList{"-platform", "xcb", "-reverse", "--version"} << 0
                                           << QByteArray("lumbox-view " LUMBOX_VERSION "\n") << QByteArray();
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << QByteArray()
                                        << QByteArray("lumbox-view: unknown option '--bogus'\n");
        QTest::newRow("no value") << QStringList{"--samples"} << 2 << QByteArray()
                                  << QByteArray("lumbox-view: missing value after '--samples'\n");
        QTest::newRow("samples 0") << QStringList{"--samples", "0"} << 2 << QByteArray()
                                   << QByteArray("lumbox-view: --samples takes a whole number from 1 to 1024, not '0'\n");
        QTest::newRow("threads 1025") << QStringList{"--threads", "1025"} << 2 << QByteArray()
                                      << QByteArray("lumbox-view: --threads takes a whole number from 1 to 1024, not '1025'\n");
        QTest::newRow("a file") << QStringList{"room.obj"} << 2 << QByteArray()
                                << QByteArray("lumbox-view: takes no file, not 'room.obj'\n");
        QTest::newRow("no display") << QStringList{} << 3 << QByteArray()
                                    << QByteArray("lumbox-view: no display to open a window on");
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        const lumbox::test::ProgramRun run = RunView(args, DisplayEnvironment({}));
        QVERIFY2(run.err.startsWith(err), run.err.constData());
        QCOMPARE(run.status, status);
        QVERIFY2(run.out.startsWith(out), run.out.constData());
        if (out.isEmpty()) QCOMPARE(run.out, QByteArray());
        if (err.isEmpty()) QCOMPARE(run.err, QByteArray());
    }

    // A display that cannot be opened: the display named, no abort, no advice
    // to reinstall.
    void displayThatCannotBeOpened() {
        const lumbox::test::ProgramRun run = RunView({}, DisplayEnvironment({QStringLiteral("DISPLAY=:55")}));
        QCOMPARE(run.status, 3);
        QVERIFY2(run.err.startsWith("lumbox-view: cannot open a window on the X display \":55\" (DISPLAY)"),
                 run.err.constData());
        QVERIFY2(!run.err.contains("Reinstalling"), run.err.constData());
    }
};

QTEST_GUILESS_MAIN(ViewStartTest)
#include "view_start_test.moc"
