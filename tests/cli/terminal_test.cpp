#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "tool_runner.h"

namespace {

using namespace lumbox::test;

// CPU seconds the process pid has used so far, or -1 once it is gone.
double CpuSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = f.readAll();
    // After the name in parentheses: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// A pseudo-terminal, a narrow one, as the tool's stderr (so that the bar
// must fit its width) or as its standard output or output file.
class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        winsize ws{};
        ws.ws_col = kColumns;
        ws.ws_row = 24;
        ASSERT_EQ(::openpty(&m_master, &m_slave, nullptr, nullptr, &ws), 0);
    }
    void TearDown() override {
        ::close(m_master);
        ::close(m_slave);
    }

    QByteArray Drain() {
        QByteArray seen;
        ::fcntl(m_master, F_SETFL, O_NONBLOCK);
        char buf[4096];
        for (ssize_t n; (n = ::read(m_master, buf, sizeof buf)) > 0;) seen.append(buf, n);
        return seen;
    }

    static constexpr int kColumns = 60;
    int m_master = -1;
    int m_slave = -1;
    QTemporaryDir m_dir;
};

// Whether the tool draws its bar is decided by what its stderr is, and by
// --quiet. Each run is a render far too long to finish (four billion rays on one
// thread), stopped as by Ctrl+C once the tool has used more CPU time than the
// bar's first half second plus a few tiles need on any machine: so a bar that
// is due has been drawn, however fast or loaded the machine, and the bar's own
// timing is tested on a clock of its own (progress_bar_test).
TEST_F(TerminalTest, BarFollowsWhetherStderrIsATerminal) {
    struct Case {
        const char* name;
        bool stderr_on_terminal;  // else the test's pipe
        bool stdout_on_terminal;  // else a file
        bool quiet;
        bool bar;
    };
    const Case cases[] = {
        {"stderr a terminal, stdout a file", true, false, false, true},
        {"stderr and stdout a terminal", true, true, false, true},
        {"stdout a terminal, stderr a pipe", false, true, false, false},
        {"stderr a terminal, --quiet", true, false, true, false},
    };
    constexpr double kBusySeconds = 1.5;
    const QByteArray report = QFile::encodeName(m_dir.filePath("report.txt"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList args{"--size", "4096", "--samples", "256", "--threads", "1", "-o", "pic.ppm"};
        if (c.quiet) args << "--quiet";
        const int slave = m_slave;
        const char* report_path = report.constData();
        QProcess p;
        StartTool(p, args, m_dir.path(), [c, slave, report_path] {
            if (c.stderr_on_terminal) ::dup2(slave, STDERR_FILENO);
            const int out = c.stdout_on_terminal ? slave : ::open(report_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
        });
        ASSERT_TRUE(p.waitForStarted());
        QDeadlineTimer hang(120000);  // only turns a hang into a failure
        while (CpuSeconds(p.processId()) < kBusySeconds) {
            ASSERT_FALSE(p.waitForFinished(10)) << "the render ended early: " << p.readAllStandardError().toStdString();
            ASSERT_FALSE(hang.hasExpired());
        }
        ::kill(pid_t(p.processId()), SIGINT);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);  // ended by the SIGINT, as the shell expects
        const QByteArray err = p.readAllStandardError();
        EXPECT_FALSE(err.contains('\r')) << err.toStdString();

        const QByteArray seen = Drain();
        if (!c.bar) {
            EXPECT_TRUE(seen.isEmpty()) << seen.toStdString();
            continue;
        }
        ASSERT_TRUE(seen.startsWith('\r') && seen.endsWith("\r\x1b[K")) << seen.toStdString();
        const QRegularExpression bar(R"(^\[[#.]+\] +\d+%  \d+\.\d [kMG]?rays/s  (\d+ s|\d+:\d\d|--) left\x1b\[K$)");
        int bars = 0;
        for (const QByteArray& draw : seen.chopped(4).split('\r')) {
            if (draw.isEmpty()) continue;
            ++bars;
            const QString line = QString::fromLatin1(draw);
            EXPECT_TRUE(bar.match(line).hasMatch()) << line.toStdString();
            EXPECT_LT(line.size() - 3, kColumns) << line.toStdString();
        }
        EXPECT_GE(bars, 1);
    }
}

// A terminal named by -o is written straight, like any device: a rename
// would replace the device node itself.
TEST_F(TerminalTest, TerminalAsOutputIsWrittenStraight) {
    termios raw{};
    ASSERT_EQ(::tcgetattr(m_slave, &raw), 0);
    ::cfmakeraw(&raw);  // the picture's bytes unchanged by the line discipline
    ASSERT_EQ(::tcsetattr(m_slave, TCSANOW, &raw), 0);
    const QString tty = QString::fromLocal8Bit(::ttyname(m_slave));

    const RunResult r = RunTool({"--size", "9x4", "--format", "ppm", "--quiet", "-o", tty}, m_dir.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray seen = Drain();
    EXPECT_FALSE(PpmPixels(seen, 9, 4).isEmpty()) << seen.size();
    struct stat st;
    ASSERT_EQ(::stat(tty.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
