// Starting the program: --help and --version answer without a display and
// without loading a platform plugin; anything else on the command line is
// refused with status 2. Where no window can be opened, it names the display
// it could not open, passes on Qt's reason without Qt's advice to reinstall,
// says what to install or set, points to lumbox-render and ends with status 3,
// never with a crash. The offscreen platform needs no display.
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include "desktop/display_check.h"
#include "support/program_run.h"

namespace {

using lumbox::test::DisplayEnvironment;
using lumbox::test::RunProgram;
using Run = lumbox::test::ProgramRun;
constexpr int kGenerousMs = lumbox::test::kProgramLimitMs;

// The platform plugin folder Qt loads from; a test may hide it.
QString PlatformPluginDir() { return QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"); }

// Checks the lines printed when no window could be opened: the headline
// first, the hint to set a display or run lumbox-render last, and each of
// middle somewhere between them. Never Qt's advice to reinstall.
void CheckNoDisplayLines(const Run& run, const QByteArray& headline, const QList<QByteArray>& middle) {
    QVERIFY2(run.status == lumbox::kExitNoDisplay, run.err.constData());
    QCOMPARE(run.out, QByteArray());
    const QList<QByteArray> lines = run.err.trimmed().split('\n');
    QVERIFY2(lines.first().startsWith("lumbox: ") && lines.first().contains(headline), run.err.constData());
    QVERIFY2(lines.last().contains("set DISPLAY or WAYLAND_DISPLAY") && lines.last().contains("lumbox-render"),
             run.err.constData());
    QVERIFY2(!run.err.contains("Reinstalling"), run.err.constData());
    if (middle.isEmpty()) {
        QCOMPARE(lines.size(), 1);
        return;
    }
    for (const QByteArray& wanted : middle) {
        const bool found = std::any_of(lines.begin() + 1, lines.end() - 1,
                                       [&](const QByteArray& line) { return line.contains(wanted); });
        QVERIFY2(found, qPrintable(QStringLiteral("no line with \"%1\" in:\n%2")
                                       .arg(QString::fromUtf8(wanted), QString::fromUtf8(run.err))));
    }
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    // Without any display, and with Qt told to report every plugin it loads:
    // --help and --version must print nothing else.
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("out");  // the start of standard output
        QTest::addColumn<QByteArray>("err");  // all of standard error
        const QByteArray hint = "Try 'lumbox --help' for more information.\n";
        QTest::newRow("--help") << QStringList{"--help"} << 0 << QByteArray("Usage: lumbox [--help | --version]\n")
                                << QByteArray();
        QTest::newRow("-h") << QStringList{"-h"} << 0 << QByteArray("Usage: lumbox [--help | --version]\n")
                            << QByteArray();
        QTest::newRow("--version") << QStringList{"--version"} << 0
                                   << QByteArray("lumbox " LUMBOX_VERSION "\n") << QByteArray();
        QTest::newRow("unknown option") << QStringList{"--x"} << 2 << QByteArray()
                                        << "lumbox: unknown option '--x'\n" + hint;
        QTest::newRow("unknown short option") << QStringList{"-v"} << 2 << QByteArray()
                                              << "lumbox: unknown option '-v'\n" + hint;
        QTest::newRow("Qt's own options pass") << QStringList{"-platform", "offscreen", "--session", "x", "--version"}
                                               << 0 << QByteArray("lumbox " LUMBOX_VERSION "\n") << QByteArray();
        QTest::newRow("Qt's option without its value") << QStringList{"-style"} << 2 << QByteArray()
                                                       << "lumbox: -style needs a value\n" + hint;
        QTest::newRow("unknown after Qt's") << QStringList{"-reverse", "--x"} << 2 << QByteArray()
                                            << "lumbox: unknown option '--x'\n" + hint;
        QTest::newRow("a file name") << QStringList{"room.png"} << 2 << QByteArray()
                                     << "lumbox: unexpected argument 'room.png'\n" + hint;
        QTest::newRow("an empty argument") << QStringList{""} << 2 << QByteArray()
                                           << "lumbox: unexpected argument ''\n" + hint;
        QTest::newRow("--version with more") << QStringList{"--version", "--help"} << 2 << QByteArray()
                                             << "lumbox: --version takes no arguments, but was given '--help'\n" +
                                                    hint;
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        const Run run = RunProgram(QStringLiteral(LUMBOX_BINARY), args,
                                  DisplayEnvironment({QStringLiteral("QT_DEBUG_PLUGINS=1")}));
        QCOMPARE(run.err, err);
        QCOMPARE(run.status, status);
        QVERIFY2(run.out.startsWith(out), run.out.constData());
        if (out.isEmpty()) QCOMPARE(run.out, QByteArray());
        if (args.first() == QLatin1String("--help")) {
            // Every exit status the program has is named.
            for (const char* exit : {"0 once", "1 when", "2 for", "3 when"}) {
                QVERIFY2(run.out.simplified().contains(exit), exit);
            }
        }
    }

    // Help that cannot be written is not a success.
    void helpToFullDisk() {
        if (!QFile::exists(QStringLiteral("/dev/full"))) QSKIP("no /dev/full");
        const Run run = RunProgram(QStringLiteral(LUMBOX_BINARY), {QStringLiteral("--help")}, DisplayEnvironment({}),
                                  QStringLiteral("/dev/full"));
        QCOMPARE(run.status, 1);
    }

    void withoutDisplay_data() {
        QTest::addColumn<QStringList>("assignments");
        QTest::addColumn<QByteArray>("headline");       // in the first line
        QTest::addColumn<QList<QByteArray>>("middle");  // each in a line between the first and the last
        const bool waylandInstalled =
            !QDir(PlatformPluginDir()).entryList({QStringLiteral("libqwayland*")}).isEmpty();
        QTest::newRow("nothing set") << QStringList() << QByteArray("all unset") << QList<QByteArray>();
        QTest::newRow("all set but empty")
            << QStringList{"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="} << QByteArray("all unset")
            << QList<QByteArray>();
        QTest::newRow("X display that is not there")
            << QStringList{"DISPLAY=:55"} << QByteArray("X display \":55\" (DISPLAY)")
            << QList<QByteArray>{"could not connect to display :55"};
        // The plugin's package, as Debian 12 names it, where it is not installed.
        QList<QByteArray> wayland{"qt.qpa."};
        if (!waylandInstalled) {
            wayland << "the Qt platform plugin \"wayland\" is missing: install the package qt6-wayland";
        }
        QTest::newRow("Wayland display that is not there")
            << QStringList{"WAYLAND_DISPLAY=wayland-9"}
            << QByteArray("Wayland display \"wayland-9\" (WAYLAND_DISPLAY); DISPLAY is unset") << wayland;
        QTest::newRow("platform plugin that does not exist")
            << QStringList{"QT_QPA_PLATFORM=lumbox-no-such-platform", "DISPLAY=:55"}
            << QByteArray("Qt platform \"lumbox-no-such-platform\" (QT_QPA_PLATFORM) or the X display \":55\"")
            << QList<QByteArray>{"Could not find the Qt platform plugin \"lumbox-no-such-platform\"",
                                 "Qt has no platform plugin \"lumbox-no-such-platform\": set QT_QPA_PLATFORM"};
    }
    void withoutDisplay() {
        QFETCH(QStringList, assignments);
        QFETCH(QByteArray, headline);
        QFETCH(QList<QByteArray>, middle);
        const Run run = RunProgram(QStringLiteral(LUMBOX_BINARY), {}, DisplayEnvironment(assignments));
        CheckNoDisplayLines(run, headline, middle);
    }

    // The X11 plugin hidden from a copy of the program (its qt.conf points Qt
    // at an empty plugin folder): the message names the package that holds
    // the plugin, as dpkg knows it.
    void missingX11Plugin() {
        const QString plugin = PlatformPluginDir() + QStringLiteral("/libqxcb.so");
        QProcess dpkg;
        dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("-S"), plugin});
        if (!dpkg.waitForFinished(kGenerousMs) || dpkg.exitCode() != 0) QSKIP("dpkg does not know the X11 plugin");
        // "libqt6gui6:amd64: /usr/lib/.../libqxcb.so"
        const QByteArray package = dpkg.readAllStandardOutput().split(':').first().trimmed();
        QVERIFY(!package.isEmpty());

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString copy = dir.filePath(QStringLiteral("lumbox"));
        QVERIFY(QFile::copy(QStringLiteral(LUMBOX_BINARY), copy));
        QVERIFY(QDir().mkdir(dir.filePath(QStringLiteral("no-plugins"))));
        QFile conf(dir.filePath(QStringLiteral("qt.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Paths]\nPlugins = " + dir.filePath(QStringLiteral("no-plugins")).toUtf8() + "\n");
        conf.close();

        const Run run = RunProgram(copy, {}, DisplayEnvironment({QStringLiteral("DISPLAY=:55")}));
        CheckNoDisplayLines(run, "X display \":55\" (DISPLAY)",
                            {"Could not find the Qt platform plugin \"xcb\"",
                             "the Qt platform plugin \"xcb\" is missing: install the package " + package});
    }

    // The tests' own platform: no display, and still a dialog that is shown
    // and stays until it is ended. Qt's own painting log says when the dialog
    // has reached the (offscreen) screen.
    void offscreenNeedsNoDisplay() {
        QProcess lumbox;
        lumbox.setProcessEnvironment(DisplayEnvironment(
            {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("QT_LOGGING_RULES=qt.widgets.painting=true")}));
        lumbox.start(QStringLiteral(LUMBOX_BINARY), {});
        QVERIFY(lumbox.waitForStarted(kGenerousMs));
        QByteArray err;
        QElapsedTimer limit;
        limit.start();
        const auto shown = [&err] {
            const QList<QByteArray> lines = err.split('\n');
            return std::any_of(lines.begin(), lines.end(), [](const QByteArray& line) {
                return line.startsWith("qt.widgets.painting: Flushing") && line.contains("of CLumboxDlg");
            });
        };
        while (!shown() && lumbox.state() == QProcess::Running && limit.elapsed() < kGenerousMs) {
            lumbox.waitForReadyRead(1000);
            err += lumbox.readAllStandardError();
        }
        const bool running = lumbox.state() == QProcess::Running;
        lumbox.kill();
        lumbox.waitForFinished(kGenerousMs);
        err += lumbox.readAllStandardError();
        QVERIFY2(shown(), err.right(2000).constData());
        QVERIFY2(running, err.right(2000).constData());
        QVERIFY2(!err.contains("cannot open"), err.right(2000).constData());
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "startup_test.moc"
