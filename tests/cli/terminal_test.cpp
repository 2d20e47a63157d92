#include <gtest/gtest.h>

#include <QByteArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "tool_runner.h"

namespace {

using namespace lumbox::test;

// A pseudo-terminal, a narrow one, as the tool's stderr (so that the bar
// must fit its width) or as its output file.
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

    // What the tool wrote to the terminal, run with args.
    QByteArray OnTerminal(const QStringList& args, RunResult* result) {
        const int slave = m_slave;
        *result = RunTool(args, m_dir.path(), [slave] { ::dup2(slave, STDERR_FILENO); });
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

// A render of a few seconds on a terminal shows the bar: percentage, rays a
// second and time left, a few redraws a second, each within the width, and the
// line cleared at the end. The report stays on stdout.
TEST_F(TerminalTest, BarIsDrawnOnATerminalAndCleared) {
    RunResult r;
    const QByteArray seen =
        OnTerminal({"--size", "2048", "--samples", "4", "--threads", "1", "-o", "pic.ppm"}, &r);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("wrote ")) << r.out.toStdString();

    ASSERT_TRUE(seen.endsWith("\r\x1b[K")) << seen.toStdString();
    const QList<QByteArray> draws = seen.chopped(4).split('\r');
    const QRegularExpression bar(R"(^\[[#.]+\] +\d+%  \d+\.\d [kMG]?rays/s  (\d+ s|\d+:\d\d|--) left\x1b\[K$)");
    int bars = 0;
    for (const QByteArray& draw : draws) {
        if (draw.isEmpty()) continue;
        ++bars;
        const QString line = QString::fromLatin1(draw);
        EXPECT_TRUE(bar.match(line).hasMatch()) << line.toStdString();
        EXPECT_LT(line.size() - 3, kColumns) << line.toStdString();
    }
    // The render takes seconds; at most four redraws a second after the first half second.
    const QRegularExpression report(R"(render (\d+\.\d) ms)");
    const double ms = report.match(QString::fromLatin1(r.out)).captured(1).toDouble();
    ASSERT_GT(ms, 600.0) << "too fast to show the bar on this machine";
    EXPECT_GE(bars, 1);
    EXPECT_LE(bars, int(ms / 250.0) + 1);
}

TEST_F(TerminalTest, QuietOrAShortRenderDrawsNothing) {
    for (const QStringList& args : {QStringList{"--size", "2048", "--samples", "4", "--threads", "1", "--quiet"},
                                    QStringList{"--size", "64"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        RunResult r;
        const QByteArray seen = OnTerminal(args + QStringList{"-o", "pic.ppm"}, &r);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(seen.isEmpty()) << seen.toStdString();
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
    QByteArray seen;
    ::fcntl(m_master, F_SETFL, O_NONBLOCK);
    char buf[4096];
    for (ssize_t n; (n = ::read(m_master, buf, sizeof buf)) > 0;) seen.append(buf, n);
    EXPECT_FALSE(PpmPixels(seen, 9, 4).isEmpty()) << seen.size();
    struct stat st;
    ASSERT_EQ(::stat(tty.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
