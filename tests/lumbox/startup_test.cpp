// Starting the program where no window can be opened: one clear line that
// points to lumbox-render, status 1, and never a crash.
#include <QProcess>
#include <QtTest>

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void withoutDisplay_data() {
        QTest::addColumn<QString>("display");
        QTest::newRow("nothing set") << QString();
        QTest::newRow("set but empty") << QStringLiteral("");
        QTest::newRow("display that is not there") << QStringLiteral(":4242");
    }
    void withoutDisplay() {
        QFETCH(QString, display);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
        if (!display.isNull()) {
            env.insert(QStringLiteral("DISPLAY"), display);
            env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral(""));
        }
        QProcess lumbox;
        lumbox.setProcessEnvironment(env);
        lumbox.start(QStringLiteral(LUMBOX_BINARY), {});
        QVERIFY(lumbox.waitForFinished(30000));
        QCOMPARE(lumbox.exitStatus(), QProcess::NormalExit);
        QCOMPARE(lumbox.exitCode(), 1);
        QCOMPARE(lumbox.readAllStandardOutput(), QByteArray());
        const QList<QByteArray> lines = lumbox.readAllStandardError().trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains("lumbox-render"), lines[0].constData());
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "startup_test.moc"
