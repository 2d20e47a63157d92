// Starting the program where no window can be opened: it names the display it
// could not open, passes on Qt's reason, points to lumbox-render and ends with
// status 3, never with a crash. The offscreen platform needs no display.
#include <QProcess>
#include <QtTest>

#include <algorithm>

#include "display_check.h"

namespace {

// The environment with every variable that leads Qt to a display removed,
// then the given assignments ("NAME=value") made.
QProcessEnvironment DisplayEnvironment(const QStringList& assignments) {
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

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void withoutDisplay_data() {
        QTest::addColumn<QStringList>("assignments");
        QTest::addColumn<QByteArray>("headline");  // in the first line
        QTest::addColumn<QByteArray>("qtSays");    // in a line between the first and the last; empty: one line only
        QTest::newRow("nothing set") << QStringList() << QByteArray("all unset") << QByteArray();
        QTest::newRow("all set but empty")
            << QStringList{"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="} << QByteArray("all unset")
            << QByteArray();
        QTest::newRow("X display that is not there")
            << QStringList{"DISPLAY=:55"} << QByteArray("X display \":55\" (DISPLAY)")
            << QByteArray("could not connect to display :55");
        QTest::newRow("Wayland display that is not there")
            << QStringList{"WAYLAND_DISPLAY=wayland-9"}
            << QByteArray("Wayland display \"wayland-9\" (WAYLAND_DISPLAY); DISPLAY is unset")
            << QByteArray("qt.qpa.");
        QTest::newRow("platform plugin missing")
            << QStringList{"QT_QPA_PLATFORM=lumbox-no-such-platform", "DISPLAY=:55"}
            << QByteArray("Qt platform \"lumbox-no-such-platform\" (QT_QPA_PLATFORM) or the X display \":55\"")
            << QByteArray("Could not find the Qt platform plugin \"lumbox-no-such-platform\"");
    }
    void withoutDisplay() {
        QFETCH(QStringList, assignments);
        QFETCH(QByteArray, headline);
        QFETCH(QByteArray, qtSays);
        QProcess lumbox;
        lumbox.setProcessEnvironment(DisplayEnvironment(assignments));
        lumbox.start(QStringLiteral(LUMBOX_BINARY), {});
        QVERIFY(lumbox.waitForFinished(30000));
        const QByteArray err = lumbox.readAllStandardError();
        QCOMPARE(lumbox.exitStatus(), QProcess::NormalExit);
        QVERIFY2(lumbox.exitCode() == lumbox::kExitNoDisplay, err.constData());
        QCOMPARE(lumbox.readAllStandardOutput(), QByteArray());
        const QList<QByteArray> lines = err.trimmed().split('\n');
        QVERIFY2(lines.first().startsWith("lumbox: ") && lines.first().contains(headline), err.constData());
        QVERIFY2(lines.last().contains("lumbox-render"), err.constData());
        if (qtSays.isEmpty()) {
            QCOMPARE(lines.size(), 1);
        } else {
            QVERIFY2(lines.size() > 2, err.constData());
            const bool passedOn = std::any_of(lines.begin() + 1, lines.end() - 1,
                                              [&](const QByteArray& line) { return line.contains(qtSays); });
            QVERIFY2(passedOn, err.constData());
        }
    }

    // The tests' own platform: no display, and still a dialog that runs until
    // it is ended.
    void offscreenNeedsNoDisplay() {
        QProcess lumbox;
        lumbox.setProcessEnvironment(DisplayEnvironment({QStringLiteral("QT_QPA_PLATFORM=offscreen")}));
        lumbox.start(QStringLiteral(LUMBOX_BINARY), {});
        QVERIFY(lumbox.waitForStarted(30000));
        const bool ended = lumbox.waitForFinished(3000);
        const QByteArray err = lumbox.readAllStandardError();
        if (!ended) {
            lumbox.kill();
            lumbox.waitForFinished(30000);
        }
        QVERIFY2(!ended, err.constData());
        QVERIFY2(!err.contains("cannot open"), err.constData());
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "startup_test.moc"
