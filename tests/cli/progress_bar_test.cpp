// The progress bar on a pseudo-terminal of a fixed width, its time read from a
// clock the test advances, so that nothing here depends on the machine's speed.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "cli/progress_bar.h"

namespace {

using lumbox::cli::ProgressBar;
using lumbox::cli::ProgressWork;
using Clock = ProgressBar::Clock;
using std::chrono::milliseconds;

// One draw as the terminal received it, and the clock's reading then.
struct Draw {
    milliseconds at;
    QByteArray text;  // between "\r" and "\x1b[K"
};

class ProgressBarTest : public ::testing::Test {
protected:
    void SetUp() override { Open(80); }
    void TearDown() override { Close(); }

    void Open(int columns) {
        Close();
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = 24;
        ASSERT_EQ(::openpty(&m_master, &m_slave, nullptr, nullptr, &ws), 0);
        termios raw{};
        ASSERT_EQ(::tcgetattr(m_slave, &raw), 0);
        ::cfmakeraw(&raw);  // the bytes as the bar wrote them
        ASSERT_EQ(::tcsetattr(m_slave, TCSANOW, &raw), 0);
        ::fcntl(m_master, F_SETFL, O_NONBLOCK);
    }
    void Close() {
        if (m_master >= 0) ::close(m_master);
        if (m_slave >= 0) ::close(m_slave);
        m_master = m_slave = -1;
    }

    ProgressBar::Now Now() {
        return [this] { return Clock::time_point(m_time); };
    }
    void Advance(milliseconds by) { m_time += by; }

    // What reached the terminal since the last call.
    QByteArray Seen() {
        QByteArray seen;
        char buf[4096];
        for (ssize_t n; (n = ::read(m_master, buf, sizeof buf)) > 0;) seen.append(buf, n);
        return seen;
    }
    // Records the draws that reached the terminal since the last call; false
    // if anything else did.
    bool Collect(std::vector<Draw>* draws) {
        const QByteArray seen = Seen();
        if (seen.isEmpty()) return true;
        if (!seen.startsWith('\r') || !seen.endsWith("\x1b[K")) return false;
        for (const QByteArray& piece : seen.mid(1).split('\r')) {
            if (!piece.endsWith("\x1b[K")) return false;
            draws->push_back({m_time, piece.chopped(3)});
        }
        return true;
    }

    int m_master = -1;
    int m_slave = -1;
    milliseconds m_time{1000000};  // any origin: the bar measures from its construction
};

const QRegularExpression kBar(R"(^\[[#.]+\] +(\d+)%  (\d+\.\d [kMG]?rays/s|writing)  (\d+ s|\d+:\d\d|--) left$)");

int Percent(const QByteArray& draw) { return kBar.match(QString::fromLatin1(draw)).captured(1).toInt(); }
QString Left(const QByteArray& draw) { return kBar.match(QString::fromLatin1(draw)).captured(3); }

TEST_F(ProgressBarTest, FirstDrawOnlyAfterHalfASecond) {
    ProgressBar bar(m_slave, true, {1000, 1, 0}, Now());
    for (int ms = 0; ms < 500; ms += 10) {
        bar.Rendered(std::uint64_t(ms));
        Advance(milliseconds(10));
        ASSERT_TRUE(Seen().isEmpty()) << "at " << ms << " ms";
    }
    bar.Rendered(500);  // at 500 ms
    std::vector<Draw> draws;
    ASSERT_TRUE(Collect(&draws));
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(kBar.match(QString::fromLatin1(draws[0].text)).hasMatch()) << draws[0].text.toStdString();
    EXPECT_EQ(Percent(draws[0].text), 50);
    EXPECT_EQ(Left(draws[0].text), "1 s");  // half of the rays in half a second
}

// Called every millisecond for ten seconds: a redraw each quarter second, no
// more often, and none missed.
TEST_F(ProgressBarTest, RedrawsAtMostFourTimesASecond) {
    constexpr int kMs = 10000;
    ProgressBar bar(m_slave, true, {kMs, 1, 0}, Now());
    std::vector<Draw> draws;
    for (int ms = 0; ms <= kMs; ++ms) {
        bar.Rendered(std::uint64_t(ms));
        ASSERT_TRUE(Collect(&draws));
        Advance(milliseconds(1));
    }
    ASSERT_EQ(draws.size(), std::size_t((kMs - 500) / 250 + 1));
    for (std::size_t i = 1; i < draws.size(); ++i) {
        EXPECT_EQ((draws[i].at - draws[i - 1].at).count(), 250) << "draw " << i;
    }
    EXPECT_EQ(Percent(draws.back().text), 100);
}

// Whatever the width, a draw never reaches the last column (so the line
// never wraps); where there is room the bar is whole, and beyond 40 columns
// of bar it grows no further. The text takes about 30 columns, the bar at
// least 10 besides its brackets.
TEST_F(ProgressBarTest, EveryDrawFitsTheTerminal) {
    struct Case {
        int columns;
        bool whole_bar;
    };
    for (const Case c : {Case{200, true}, Case{60, true}, Case{40, false}, Case{20, false}, Case{8, false},
                         Case{1, false}}) {
        SCOPED_TRACE(c.columns);
        Open(c.columns);
        ProgressBar bar(m_slave, true, {1000000, 1, 0}, Now());
        std::vector<Draw> draws;
        for (int ms = 0; ms <= 3000; ms += 50) {
            bar.Rendered(std::uint64_t(ms) * 300);
            ASSERT_TRUE(Collect(&draws));
            Advance(milliseconds(50));
        }
        ASSERT_EQ(draws.size(), 11u);
        for (const Draw& d : draws) {
            EXPECT_LT(d.text.size(), c.columns) << d.text.toStdString();
            EXPECT_EQ(kBar.match(QString::fromLatin1(d.text)).hasMatch(), c.whole_bar) << d.text.toStdString();
            if (c.whole_bar) {
                EXPECT_LE(d.text.indexOf(']'), 41);
            } else if (c.columns > 4) {
                // Too narrow for the bar: as much of the percentage and the rest as fits.
                EXPECT_TRUE(d.text.contains('%')) << d.text.toStdString();
            }
        }
    }
}

TEST_F(ProgressBarTest, LineIsClearedOnceAtTheEnd) {
    {
        ProgressBar bar(m_slave, true, {100, 1, 0}, Now());
        Advance(milliseconds(600));
        bar.Rendered(50);
        EXPECT_FALSE(Seen().isEmpty());
        bar.Clear();
        EXPECT_EQ(Seen(), QByteArray("\r\x1b[K"));
        bar.Clear();
    }  // and not again when destroyed
    EXPECT_TRUE(Seen().isEmpty());

    {
        ProgressBar bar(m_slave, true, {100, 1, 0}, Now());
        Advance(milliseconds(600));
        bar.Rendered(50);
        Seen();
    }  // destroyed while drawn
    EXPECT_EQ(Seen(), QByteArray("\r\x1b[K"));

    {
        ProgressBar bar(m_slave, true, {100, 1, 0}, Now());
        bar.Rendered(100);  // done before the first draw: nothing to clear
        bar.Clear();
    }
    EXPECT_TRUE(Seen().isEmpty());
}

TEST_F(ProgressBarTest, DisabledDrawsNothing) {
    {
        ProgressBar bar(m_slave, false, {1000, 2, 1000}, Now());
        for (int ms = 0; ms <= 5000; ms += 10) {
            bar.Rendered(std::uint64_t(ms) / 5);
            Advance(milliseconds(10));
        }
        bar.PictureDone();
        bar.PictureDone();
        for (int row = 0; row <= 100; ++row) {
            bar.Written(row, 100);
            Advance(milliseconds(100));
        }
        bar.Clear();
    }
    EXPECT_TRUE(Seen().isEmpty());
}

// The writing of the file is part of the bar: at the end of the render the
// time left is the writing's, expected from the render's speed, and it falls
// steadily while rows are written rather than dropping to nothing and sitting.
TEST_F(ProgressBarTest, WritingIsCoveredAndItsTimeCounted) {
    // The writing is expected to take as long as the render: 2 s each.
    ProgressBar bar(m_slave, true, {2000, 1, 2000}, Now());
    std::vector<Draw> render, write;
    for (int ms = 0; ms < 2000; ms += 10) {
        bar.Rendered(std::uint64_t(ms));
        ASSERT_TRUE(Collect(&render));
        Advance(milliseconds(10));
    }
    bar.PictureDone();  // drawn: the writing begins
    ASSERT_TRUE(Collect(&write));
    for (int row = 0; row <= 200; ++row) {
        bar.Written(row, 200);  // 200 rows in 2 s
        ASSERT_TRUE(Collect(&write));
        Advance(milliseconds(10));
    }
    bar.Clear();

    ASSERT_FALSE(render.empty());
    ASSERT_FALSE(write.empty());
    for (const Draw& d : render) {
        SCOPED_TRACE(d.text.toStdString());
        // At t ms, t of the 4000 ms of work are done, 4000 - t left.
        const int t = int((d.at - render.front().at).count()) + 500;
        EXPECT_EQ(Percent(d.text), t * 100 / 4000);
        EXPECT_EQ(Left(d.text), QString("%1 s").arg((4000 - t + 500) / 1000));
        EXPECT_TRUE(d.text.contains("rays/s"));
    }
    int previous_left = 4;
    for (const Draw& d : write) {
        SCOPED_TRACE(d.text.toStdString());
        EXPECT_TRUE(d.text.contains("writing"));
        const int t = int((d.at - write.front().at).count()) + 2000;
        EXPECT_NEAR(Percent(d.text), t * 100 / 4000, 1);
        const int left = Left(d.text).chopped(2).toInt();
        EXPECT_LE(left, previous_left);
        EXPECT_NEAR(left, (4000 - t) / 1000.0, 0.51);
        previous_left = left;
    }
    EXPECT_GE(write.size(), 7u);  // 2 s at four a second
}

// An encoder that cannot count its rows moves the bar by the expected time,
// and once that has passed the bar says it does not know rather than 0 s.
TEST_F(ProgressBarTest, WritingOfUnknownLengthFollowsTheExpectedTime) {
    ProgressBar bar(m_slave, true, {1000, 1, 1000}, Now());  // render 1 s, so writing 1 s expected
    Advance(milliseconds(1000));
    bar.Rendered(1000);
    bar.PictureDone();
    Seen();
    struct Step {
        int at_ms;  // since the writing began
        int percent;
        const char* left;
    };
    int now = 0;
    for (const Step s : {Step{500, 75, "1 s"}, Step{800, 90, "0 s"}, Step{1500, 99, "--"}, Step{5000, 99, "--"}}) {
        SCOPED_TRACE(s.at_ms);
        Advance(milliseconds(s.at_ms - now));
        now = s.at_ms;
        bar.Written(-1, 500);
        std::vector<Draw> draws;
        ASSERT_TRUE(Collect(&draws));
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(Percent(draws[0].text), s.percent) << draws[0].text.toStdString();
        EXPECT_EQ(Left(draws[0].text), s.left) << draws[0].text.toStdString();
    }
}

// With several pictures the bar covers them all: half way after the first of
// two, still rendering.
TEST_F(ProgressBarTest, RepeatedPicturesShareOneBar) {
    ProgressBar bar(m_slave, true, {1000, 2, 0}, Now());
    Advance(milliseconds(1000));
    bar.Rendered(1000);
    bar.PictureDone();
    Seen();
    Advance(milliseconds(250));
    bar.Rendered(0);
    std::vector<Draw> draws;
    ASSERT_TRUE(Collect(&draws));
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(Percent(draws[0].text), 50);
    EXPECT_TRUE(draws[0].text.contains("rays/s")) << draws[0].text.toStdString();
}

}  // namespace
