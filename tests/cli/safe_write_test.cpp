#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <thread>

#include "tool_runner.h"

namespace {

using namespace lumbox::test;

const QByteArray kOld = "the previous picture";

class SafeWriteTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    std::string Native(const QString& name) const { return Path(name).toStdString(); }
    bool IsFifo(const QString& name) const {
        struct stat st;
        return ::lstat(Native(name).c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    }
};

// Every failure to write is one line that names the file and the system's
// reason, exits 1, leaves an existing file as it was and no temporary file
// behind; no encoder adds a line of its own.
TEST_F(SafeWriteTest, WriteFailureExitsOneAndLeavesTheFolderAsItWas) {
    ASSERT_TRUE(WriteAll(Path("old.ppm"), kOld));
    ASSERT_TRUE(WriteAll(Path("old.png"), kOld));
    ASSERT_TRUE(WriteAll(Path("old.exr"), kOld));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder"));
    const QStringList before = Entries(m_dir.path());

    // The size limit lets the new file be made and then fails a write half
    // way: the case where a careless writer leaves half a file. SIGXFSZ keeps
    // its default action here, which would end the tool and leave debris.
    const auto small_file_limit = [] {
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    struct Case {
        const char* target;
        const char* shown;  // as the message names it
        const char* reason;
        std::function<void()> in_child;
    };
    const Case cases[] = {
        {"missing/a.png", "missing/a.png", "No such file or directory", nullptr},
        {"folder", "folder", "Is a directory", nullptr},
        {"folder/", "folder/", "Is a directory", nullptr},
        {"old.ppm/", "old.ppm/", "Not a directory", nullptr},
        {"old.ppm", "old.ppm", "File too large", small_file_limit},
        {"old.png", "old.png", "File too large", small_file_limit},
        {"old.exr", "old.exr", "File too large", small_file_limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const RunResult r = RunTool({"--size", "256", "-o", c.target}, m_dir.path(), c.in_child);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "lumbox-render: cannot write " + Path(c.shown) + ": " + c.reason + "\n");
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_EQ(Entries(m_dir.path()), before);
        EXPECT_TRUE(Entries(Path("folder")).isEmpty());
        for (const char* old : {"old.ppm", "old.png", "old.exr"}) EXPECT_EQ(ReadAll(Path(old)), kOld);
    }
}

// A file that is there but cannot be written, straight or through a link, is
// refused with the reason the system gives for that file, never as missing.
TEST_F(SafeWriteTest, FileThatExistsButCannotBeWrittenIsNotCalledMissing) {
    ASSERT_EQ(::symlink("/proc/version", Native("version.png").c_str()), 0);
    const QByteArray version = ReadAll("/proc/version");
    for (const QString& target : {QStringLiteral("/proc/version"), Path("version.png")}) {
        SCOPED_TRACE(target.toStdString());
        const RunResult r = RunTool({"--size", "16", "-o", target}, m_dir.path());
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.startsWith("lumbox-render: cannot write " + target + ": ")) << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("No such file")) << r.err.toStdString();
        EXPECT_EQ(ReadAll("/proc/version"), version);
        EXPECT_EQ(Entries(m_dir.path()), QStringList{"version.png"});
    }
}

// A link is written through to the file it names and stays a link, whether
// that file exists, is itself reached through a chain of links, or is still
// to be made; a relative link is read from the link's own folder.
TEST_F(SafeWriteTest, SymlinkIsFollowedAndKept) {
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("real/deeper"));
    ASSERT_TRUE(WriteAll(Path("real/deeper/pic.ppm"), kOld));
    struct Case {
        const char* link;
        const char* points_to;  // as stored in the link
        const char* file;       // the file that gets the picture
    };
    const Case cases[] = {
        {"direct.ppm", "real/deeper/pic.ppm", "real/deeper/pic.ppm"},
        {"real/up.ppm", "deeper/pic.ppm", "real/deeper/pic.ppm"},
        {"chain.ppm", "direct.ppm", "real/deeper/pic.ppm"},
        {"dangling.ppm", "real/new.ppm", "real/new.ppm"},
    };
    const RunResult plain = RunTool({"--size", "16", "-o", "-", "--format", "ppm"}, m_dir.path());
    ASSERT_EQ(plain.code, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        ASSERT_EQ(::symlink(c.points_to, Native(c.link).c_str()), 0);
        ASSERT_TRUE(WriteAll(Path("real/deeper/pic.ppm"), kOld));
        const RunResult r = RunTool({"--size", "16", "-o", c.link}, m_dir.path());
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(ReadAll(Path(c.file)) == plain.out);
        EXPECT_EQ(QFile::symLinkTarget(Path(c.link)), QFileInfo(Path(c.link)).dir().absoluteFilePath(c.points_to));
        for (const char* folder : {".", "real", "real/deeper"}) {
            for (const QString& entry : Entries(Path(folder))) EXPECT_FALSE(entry.startsWith(".lumbox-render"));
        }
    }
}

// A FIFO is written straight: its reader gets the whole picture and the
// FIFO stays, with no temporary file beside it.
TEST_F(SafeWriteTest, FifoIsWrittenStraight) {
    ASSERT_EQ(::mkfifo(Native("pipe").c_str(), 0600), 0);
    QByteArray received;
    std::thread reader([&] {
        QFile f(Path("pipe"));
        if (f.open(QIODevice::ReadOnly)) received = f.readAll();
    });
    const RunResult r = RunTool({"--size", "48x20", "--format", "ppm", "-o", "pipe"}, m_dir.path());
    reader.join();
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(PpmPixels(received, 48, 20).isEmpty());
    EXPECT_TRUE(IsFifo("pipe"));
    EXPECT_EQ(Entries(m_dir.path()), QStringList{"pipe"});
}

// As cp does, an existing file the user may not write is refused with the
// system's reason rather than replaced by a rename. Root may write any file,
// so as root a copy of the tool in the test's own folder runs as nobody: the
// checkout may lie where nobody cannot reach it.
TEST_F(SafeWriteTest, ReadOnlyFileIsRefused) {
    ASSERT_TRUE(WriteAll(Path("locked.png"), kOld));
    ASSERT_EQ(::chmod(Native("locked.png").c_str(), 0444), 0);
    const QString tool = CopyOfToolIn(m_dir.path());
    ASSERT_FALSE(tool.isEmpty());
    const RunResult r = RunProgram(tool, {"--size", "16", "-o", "locked.png"}, m_dir.path(), BecomeNobody);
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_EQ(r.err, "lumbox-render: cannot write " + Path("locked.png") + ": Permission denied\n");
    EXPECT_EQ(ReadAll(Path("locked.png")), kOld);
    EXPECT_EQ(Entries(m_dir.path()), (QStringList{"locked.png", "lumbox-render", "lumbox-render-exr.so"}));
}

// Where no thread may be started at all (a process limit of one), the render
// and OpenEXR's compression run on the calling thread, and the file is the
// same as with every thread running. As root the limit binds only nobody.
TEST_F(SafeWriteTest, ThreadsThatCannotStartAreDoneWithout) {
    const QString tool = CopyOfToolIn(m_dir.path());
    ASSERT_FALSE(tool.isEmpty());
    const QStringList args = {"--size", "300x200", "--format", "exr", "--threads", "300", "-o"};
    const RunResult free_run = RunProgram(tool, args + QStringList{"free.exr"}, m_dir.path(), BecomeNobody);
    ASSERT_EQ(free_run.code, 0) << free_run.err.toStdString();
    // The leak checker needs a thread of its own at exit, which the limit forbids.
    const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "detect_leaks=0");
    const RunResult limited = RunProgram(tool, args + QStringList{"limited.exr"}, m_dir.path(), [] {
        BecomeNobody();
        const rlimit one{1, 1};
        if (setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(98);
    });
    if (sanitizer.isNull()) {
        qunsetenv("ASAN_OPTIONS");
    } else {
        qputenv("ASAN_OPTIONS", sanitizer);
    }
    EXPECT_EQ(limited.code, 0) << limited.err.toStdString();
    EXPECT_TRUE(ReadAll(Path("limited.exr")) == ReadAll(Path("free.exr")));
    EXPECT_EQ(Entries(m_dir.path()), (QStringList{"free.exr", "limited.exr", "lumbox-render", "lumbox-render-exr.so"}));
}

// Every stop signal, during a render or during a wait for a FIFO's reader,
// ends the tool by that signal; no unfinished file is left and an existing
// file keeps its old bytes. The signal is sent once the tool is seen rendering (it
// has started its worker thread) or blocked in the FIFO's open, never after a
// guessed time. PPM and EXR into a new or replaced file are written while
// they render, and are stopped alike.
TEST_F(SafeWriteTest, SignalStopsTheWriteAndLeavesTheOldFile) {
    ASSERT_TRUE(WriteAll(Path("old.png"), kOld));
    ASSERT_TRUE(WriteAll(Path("old.exr"), kOld));
    ASSERT_EQ(::mkfifo(Native("pipe").c_str(), 0600), 0);
    struct Case {
        int sig;
        const char* target;
    };
    // SIGKILL cannot be caught: the new file is unnamed until it is complete,
    // so there is nothing to remove.
    const Case cases[] = {{SIGINT, "old.png"}, {SIGTERM, "old.png"}, {SIGHUP, "old.png"}, {SIGQUIT, "old.png"},
                          {SIGKILL, "old.png"}, {SIGTERM, "pipe"},   {SIGHUP, "pipe"},   {SIGTERM, "old.exr"},
                          {SIGINT, "new.ppm"},  {SIGKILL, "new.exr"}};
    const auto no_core = [] {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " " << c.sig);
        const bool fifo = std::string(c.target) == "pipe";
        QProcess p;
        // Far more work than the few steps from seeing it begin to the signal.
        StartTool(p, {"--size", "8192", "--samples", "16", "--threads", "2", "-o", c.target}, m_dir.path(), no_core);
        ASSERT_TRUE(p.waitForStarted());
        const bool ready = fifo ? WaitUntilBlockedIn(p.processId(), SYS_openat) : WaitUntilRendering(p.processId());
        ASSERT_TRUE(ready) << "lumbox-render never got there";
        ::kill(pid_t(p.processId()), c.sig);
        ASSERT_TRUE(p.waitForFinished(60000)) << "lumbox-render did not stop";
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(p.exitCode(), c.sig);  // for a crash exit, the signal
        EXPECT_EQ(ReadAll(Path("old.png")), kOld);
        EXPECT_EQ(ReadAll(Path("old.exr")), kOld);
        EXPECT_EQ(Entries(m_dir.path()), (QStringList{"old.exr", "old.png", "pipe"}));
        EXPECT_TRUE(IsFifo("pipe"));
    }
}

}  // namespace
