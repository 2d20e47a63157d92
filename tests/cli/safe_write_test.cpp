#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// Every failure to write names the file and the system's reason, exits 1,
// leaves an existing file as it was and no temporary file behind.
TEST_F(SafeWriteTest, WriteFailureExitsOneAndLeavesTheFolderAsItWas) {
    ASSERT_TRUE(WriteAll(Path("old.ppm"), kOld));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder"));
    const QStringList before = Entries(m_dir.path());

    // The size limit lets the temporary file be created and then fails a
    // write half way: the case where a careless writer leaves half a file.
    const auto small_file_limit = [] {
        std::signal(SIGXFSZ, SIG_IGN);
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const RunResult r = RunTool({"-o", c.target}, m_dir.path(), c.in_child);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains("cannot write " + Path(c.shown) + ": " + c.reason)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_EQ(Entries(m_dir.path()), before);
        EXPECT_TRUE(Entries(Path("folder")).isEmpty());
        EXPECT_EQ(ReadAll(Path("old.ppm")), kOld);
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
// so as root the tool runs as nobody.
TEST_F(SafeWriteTest, ReadOnlyFileIsRefused) {
    ASSERT_TRUE(WriteAll(Path("locked.png"), kOld));
    ASSERT_EQ(::chmod(Native("locked.png").c_str(), 0444), 0);
    std::function<void()> as_user;
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(m_dir.path().toLocal8Bit().constData(), 0777), 0);
        as_user = [] {
            const gid_t nobody_group = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody_group) != 0 || ::setuid(65534) != 0) ::_exit(99);
        };
    }
    const RunResult r = RunTool({"--size", "16", "-o", "locked.png"}, m_dir.path(), as_user);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("cannot write " + Path("locked.png") + ": Permission denied")) << r.err.toStdString();
    EXPECT_EQ(ReadAll(Path("locked.png")), kOld);
    EXPECT_EQ(Entries(m_dir.path()), QStringList{"locked.png"});
}

// SIGINT or SIGTERM during a render or during a wait for a FIFO's reader
// ends the tool promptly, by that signal; the temporary file goes and an
// existing file keeps its old bytes.
TEST_F(SafeWriteTest, SignalStopsTheWriteAndLeavesTheOldFile) {
    ASSERT_TRUE(WriteAll(Path("old.png"), kOld));
    ASSERT_EQ(::mkfifo(Native("pipe").c_str(), 0600), 0);
    struct Case {
        int sig;
        const char* target;
        bool has_temporary;  // only a regular target gets one
    };
    const Case cases[] = {{SIGINT, "old.png", true}, {SIGTERM, "old.png", true}, {SIGTERM, "pipe", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " " << c.sig);
        QProcess p;
        // Long enough that the signal surely comes during the render.
        StartTool(p, {"--size", "8192", "--samples", "16", "--threads", "2", "-o", c.target}, m_dir.path());
        ASSERT_TRUE(p.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        if (c.has_temporary) {
            while (Entries(m_dir.path()).size() < 3 && waited.elapsed() < 20000) QThread::msleep(10);
            ASSERT_EQ(Entries(m_dir.path()).size(), 3) << "no temporary file appeared";
        } else {
            QThread::msleep(300);  // the open waits for a reader that never comes
        }
        ::kill(pid_t(p.processId()), c.sig);
        ASSERT_TRUE(p.waitForFinished(20000)) << "lumbox-render did not stop";
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(p.exitCode(), c.sig);  // for a crash exit, the signal
        EXPECT_EQ(ReadAll(Path("old.png")), kOld);
        EXPECT_EQ(Entries(m_dir.path()), (QStringList{"old.png", "pipe"}));
        EXPECT_TRUE(IsFifo("pipe"));
    }
}

}  // namespace
