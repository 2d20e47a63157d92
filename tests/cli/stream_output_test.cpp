#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "tool_runner.h"

namespace {

using namespace lumbox::test;

// The picture every case expects: 32 x 20 as PPM, which shows any byte out of
// place, or as EXR.
const QStringList kPpm = {"--size", "32x20", "--format", "ppm"};
const QStringList kExr = {"--size", "32x20", "--format", "exr"};

class StreamOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(m_dir.path()).mkdir("scratch"));
        const RunResult ppm = RunTool(kPpm + QStringList{"-o", "-"}, m_dir.path());
        ASSERT_EQ(ppm.code, 0);
        m_ppm = ppm.out;
        ASSERT_FALSE(PpmPixels(m_ppm, 32, 20).isEmpty());
        const RunResult exr = RunTool(kExr + QStringList{"-o", "file.exr"}, m_dir.path());
        ASSERT_EQ(exr.code, 0);
        m_exr = ReadAll(Path("file.exr"));
        ASSERT_TRUE(QFile::remove(Path("file.exr")));
    }
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_dir;
    QByteArray m_ppm;
    QByteArray m_exr;
};

// A stream the shell opened is written through its descriptor in the mode the
// shell gave it: appending stays appending, and nothing of the picture is
// lost or replaced. The report never lands in the picture.
TEST_F(StreamOutputTest, ShellStreamIsWrittenThroughItsDescriptor) {
    const QByteArray kLog = "earlier lines\n";
    const QString opts = "--size 32x20 --format ppm";
    struct Case {
        const char* name;
        QString script;   // leaves the picture in out.bin
        bool appends;     // out.bin began with kLog
        bool report_out;  // the report is on the script's stdout, else its stderr
    };
    const Case cases[] = {
        {"/dev/stdout to a pipe", "\"$TOOL\" " + opts + " -o /dev/stdout | cat > out.bin", false, false},
        {"/dev/stdout to a file", "\"$TOOL\" " + opts + " -o /dev/stdout > out.bin", false, false},
        {"/dev/stdout appending", "\"$TOOL\" " + opts + " -o /dev/stdout >> out.bin", true, false},
        {"/dev/stderr appending", "\"$TOOL\" " + opts + " -o /dev/stderr 2>> out.bin", true, true},
        {"/dev/fd/3 appending", "\"$TOOL\" " + opts + " -o /dev/fd/3 3>> out.bin", true, true},
        {"/proc/self/fd/3", "\"$TOOL\" " + opts + " -o /proc/self/fd/3 3> out.bin", false, true},
        {"/proc/PID/fd/3 of its own", "exec 3>> out.bin; exec \"$TOOL\" " + opts + " -o /proc/$$/fd/3", true, true},
        {"process substitution", "\"$TOOL\" " + opts + " -o >(cat > out.bin); wait $!", false, true},
        {"standard output by -", "\"$TOOL\" " + opts + " -o - | cat > out.bin", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteAll(Path("out.bin"), c.appends ? kLog : QByteArray()));
        const RunResult r = RunShell(c.script, m_dir.path());
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(ReadAll(Path("out.bin")), (c.appends ? kLog : QByteArray()) + m_ppm);
        const QString report = c.report_out ? QString::fromLocal8Bit(r.out) : r.err;
        EXPECT_TRUE(report.startsWith("wrote ")) << report.toStdString();
        EXPECT_EQ(Entries(m_dir.path()), (QStringList{"out.bin", "scratch"}));
    }
}

// A descriptor that is not open, or open only for reading, is refused by the
// system's reason before anything is rendered.
TEST_F(StreamOutputTest, DescriptorThatCannotBeWrittenIsRefused) {
    for (const char* script : {"\"$TOOL\" -o /dev/fd/7", "\"$TOOL\" -o /dev/stdin < /dev/null",
                               "\"$TOOL\" -o /proc/self/fd/4 4< /dev/null"}) {
        SCOPED_TRACE(script);
        const RunResult r = RunShell(QString::fromLatin1(script), m_dir.path());
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.startsWith("lumbox-render: cannot write /")) << r.err.toStdString();
        EXPECT_TRUE(r.err.endsWith(": Bad file descriptor\n")) << r.err.toStdString();
        EXPECT_EQ(Entries(m_dir.path()), QStringList{"scratch"});
    }
}

// An EXR to a stream is made in an unnamed scratch file (in $TMPDIR) and
// copied: the bytes are those of a file, and nothing is left behind.
TEST_F(StreamOutputTest, ExrToAStreamEqualsTheFile) {
    const QString run = "TMPDIR=\"$PWD/scratch\" \"$TOOL\" --size 32x20 --format exr ";
    for (const QString& script : {run + "-o - | cat > out.bin", run + "-o /dev/stdout > out.bin",
                                  run + "-o >(cat > out.bin); wait $!"}) {
        SCOPED_TRACE(script.toStdString());
        const RunResult r = RunShell(script, m_dir.path());
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(ReadAll(Path("out.bin")) == m_exr);
        EXPECT_TRUE(Entries(Path("scratch")).isEmpty());
    }
}

// A reader that goes away ends the tool by SIGPIPE, as any filter in a pipe
// ends, silently and with nothing left. The picture is larger than a pipe
// holds, so the tool is still writing when the reader has gone.
TEST_F(StreamOutputTest, ReaderGoneEndsTheToolBySigpipe) {
    for (const char* format : {"ppm", "png", "exr"}) {
        SCOPED_TRACE(format);
        const RunResult r = RunShell(QStringLiteral("TMPDIR=\"$PWD/scratch\" \"$TOOL\" --size 1024 --format %1 -o - "
                                                    "| head -c 1 > /dev/null; echo ${PIPESTATUS[0]}")
                                         .arg(QLatin1String(format)),
                                     m_dir.path());
        EXPECT_EQ(r.out, QByteArray::number(128 + SIGPIPE) + "\n");
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        EXPECT_TRUE(Entries(Path("scratch")).isEmpty());
    }
}

// A full non-blocking standard output (someone else set O_NONBLOCK on it) is
// waited on: the tool is seen waiting in poll, then gets its reader and writes
// the whole picture.
TEST_F(StreamOutputTest, NonBlockingStdoutIsWaitedOn) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const int write_end = fds[1];
    QProcess p;
    p.setProgram(QStringLiteral(LUMBOX_RENDER_PATH));
    p.setArguments({"--size", "256", "--format", "ppm", "-o", "-"});  // larger than the pipe holds
    p.setWorkingDirectory(m_dir.path());
    p.setChildProcessModifier([write_end] {
        if (::dup2(write_end, STDOUT_FILENO) < 0 || ::fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK) != 0) ::_exit(99);
    });
    p.start();
    ASSERT_TRUE(p.waitForStarted());
    ::close(fds[1]);
    const bool waiting = WaitUntilBlockedIn(p.processId(), SYS_poll);
    QByteArray received;
    char buf[65536];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
        if (n > 0) received.append(buf, n);
        else if (errno != EINTR) break;
    }
    ::close(fds[0]);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_TRUE(waiting) << "the tool was never seen waiting for the stream";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_FALSE(PpmPixels(received, 256, 256).isEmpty());
}

// An EXR to a stream takes no more memory than the same EXR to a file (its
// encoded bytes wait in a scratch file, not in memory), give or take the
// copy's buffer. The encoded picture is about 20 MB, which the memory of the
// stream's run would show twice over if it were held in memory.
TEST_F(StreamOutputTest, ExrToAStreamTakesNoMoreMemoryThanToAFile) {
    const std::vector<std::string> run = {"--size", "2048", "--format", "exr", "--threads", "1", "--quiet", "-o"};
    std::vector<std::string> to_file = run, to_stream = run;
    to_file.push_back("file.exr");
    to_stream.push_back("-");
    const long file_kib = PeakKib(to_file, m_dir.path());
    const long stream_kib = PeakKib(to_stream, m_dir.path());
    ASSERT_GT(file_kib, 0);
    ASSERT_GT(stream_kib, 0);
    EXPECT_LT(stream_kib, file_kib + 8 * 1024) << "file " << file_kib << " KiB, stream " << stream_kib << " KiB";
}

// Ctrl+C while an EXR waits for a reader that has stopped reading ends the
// tool by SIGINT, and the scratch file goes with it.
TEST_F(StreamOutputTest, StopWhileAStreamIsFullEndsTheTool) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const int write_end = fds[1];
    QProcess p;
    p.setProgram(QStringLiteral(LUMBOX_RENDER_PATH));
    p.setArguments({"--size", "1024", "--format", "exr", "--threads", "4", "-o", "-"});
    p.setWorkingDirectory(m_dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", Path("scratch"));
    p.setProcessEnvironment(env);
    p.setChildProcessModifier([write_end] {
        if (::dup2(write_end, STDOUT_FILENO) < 0) ::_exit(99);
    });
    p.start();
    ASSERT_TRUE(p.waitForStarted());
    ::close(fds[1]);
    ASSERT_TRUE(WaitUntilBlockedIn(p.processId(), SYS_write)) << "the tool never filled the pipe";
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(60000));
    ::close(fds[0]);
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(p.exitCode(), SIGINT);
    EXPECT_TRUE(Entries(Path("scratch")).isEmpty());
}

}  // namespace
