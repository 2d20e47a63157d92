// lumbox-view's command line and start-up, with no display at all: --help,
// --version, a bad line and a scene file that cannot be shown are answered
// before Qt looks for one, and a missing display is one line and status 3,
// never Qt's abort.

#include <QtTest>

#include <QTemporaryDir>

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
        QTest::newRow("--help") << QStringList{"--help"} << 0 << QByteArray("Usage: lumbox-view [options] [FILE]\n")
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
        QTest::newRow("two files") << QStringList{"room.obj", "torus.obj"} << 2 << QByteArray()
                                   << QByteArray("lumbox-view: opens one file, not also 'torus.obj'\n");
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

    // A scene file on the line is opened before the display is looked for,
    // and ends the program as lumbox-render ends: 1 when it cannot be read, 2
    // for bad content, with the loader's one line naming the file. A good
    // one goes on to the display. %1 in err stands for the file's name.
    void sceneFiles_data() {
        QTest::addColumn<QString>("name");      // in a fresh folder; "" for the folder itself
        QTest::addColumn<QByteArray>("text");   // the file's; null: no file
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("err");       // the start of standard error
        const QByteArray triangle("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        QTest::newRow("missing") << "gone.obj" << QByteArray() << 1 << "lumbox-view: %1: ";
        QTest::newRow("a folder") << "" << QByteArray() << 1 << "lumbox-view: %1";
        QTest::newRow("index out of range") << "bad.obj" << QByteArray("v 0 0 0\nf 1 2 3\n") << 2
                                            << "lumbox-view: %1:2: ";
        QTest::newRow("no faces") << "empty.obj" << QByteArray("v 0 0 0\n") << 2 << "lumbox-view: %1";
        QTest::newRow("glTF that is not") << "x.gltf" << QByteArray("{ not json") << 2 << "lumbox-view: %1";
        QTest::newRow("good, no display") << "tri.obj" << triangle << 3
                                          << "lumbox-view: no display to open a window on";
        QTest::newRow("a space in the name") << "my tri.obj" << triangle << 3
                                             << "lumbox-view: no display to open a window on";
    }
    void sceneFiles() {
        QFETCH(QString, name);
        QFETCH(QByteArray, text);
        QFETCH(int, status);
        QFETCH(QString, err);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = name.isEmpty() ? dir.path() : dir.filePath(name);
        if (!text.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        }
        const lumbox::test::ProgramRun run = RunView({path}, DisplayEnvironment({}));
        const QByteArray want = (err.contains(QLatin1String("%1")) ? err.arg(path) : err).toLocal8Bit();
        QVERIFY2(run.err.startsWith(want), run.err.constData());
        QCOMPARE(run.err.count('\n'), 1);
        QCOMPARE(run.status, status);
        QCOMPARE(run.out, QByteArray());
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
