#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "tool_runner.h"

namespace {

using namespace lumbox::test;

const QByteArray kOld = "the previous picture";
const QStringList kPicture = {"--size", "16x8", "--format", "ppm"};

// What a rename would change about a file: its inode, owner, group and mode.
struct Identity {
    ino_t ino = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    nlink_t links = 0;
};

class ReplaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const RunResult r = RunTool(kPicture + QStringList{"-o", "-"}, m_dir.path());
        ASSERT_EQ(r.code, 0);
        m_picture = r.out;
    }
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    std::string Native(const char* name) const { return Path(name).toStdString(); }
    Identity Of(const char* name) const {
        struct stat st {};
        ::stat(Native(name).c_str(), &st);
        return {st.st_ino, st.st_uid, st.st_gid, mode_t(st.st_mode & 07777), st.st_nlink};
    }
    RunResult Render(const char* target, const std::function<void()>& in_child = nullptr) const {
        return RunTool(kPicture + QStringList{"-o", QString::fromLatin1(target)}, m_dir.path(), in_child);
    }

    QTemporaryDir m_dir;
    QByteArray m_picture;
};

// A new file's mode is 0666 less the umask, whatever the umask.
TEST_F(ReplaceTest, NewFileModeFollowsTheUmask) {
    struct Case {
        mode_t umask;
        mode_t mode;
    };
    for (const Case& c : {Case{0, 0666}, Case{022, 0644}, Case{077, 0600}, Case{0226, 0440}}) {
        SCOPED_TRACE(testing::Message() << std::oct << c.umask);
        QFile::remove(Path("new.ppm"));
        const mode_t mask = c.umask;
        const RunResult r = Render("new.ppm", [mask] { ::umask(mask); });
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(Of("new.ppm").mode, c.mode);
        EXPECT_TRUE(ReadAll(Path("new.ppm")) == m_picture);
    }
}

// A replaced file is a new inode (the rename is what makes the change whole)
// with the old one's mode, extended attributes and ACL; the umask plays no
// part.
TEST_F(ReplaceTest, ReplacedFileKeepsModeAttributesAndAcl) {
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0604), mode_t(0444), mode_t(0750)}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        QFile::remove(Path("old.ppm"));  // a read-only one is left by a skipped case
        ASSERT_TRUE(WriteAll(Path("old.ppm"), kOld));
        ASSERT_EQ(::chmod(Native("old.ppm").c_str(), mode), 0);
        const Identity before = Of("old.ppm");
        // A read-only file can be written only by root; others are refused.
        if ((mode & 0200) == 0 && ::geteuid() != 0) continue;
        const RunResult r = Render("old.ppm", [] { ::umask(077); });
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_NE(Of("old.ppm").ino, before.ino);
        EXPECT_EQ(Of("old.ppm").mode, mode);
        EXPECT_TRUE(ReadAll(Path("old.ppm")) == m_picture);
    }

    ASSERT_TRUE(WriteAll(Path("tagged.ppm"), kOld));
    const QByteArray note = "kept";
    if (::setxattr(Native("tagged.ppm").c_str(), "user.lumbox.note", note.data(), std::size_t(note.size()), 0) != 0) {
        GTEST_SKIP() << "this file system has no user attributes: " << std::strerror(errno);
    }
    const QString setfacl = QStandardPaths::findExecutable("setfacl");
    const QString getfacl = QStandardPaths::findExecutable("getfacl");
    if (setfacl.isEmpty() || getfacl.isEmpty()) GTEST_SKIP() << "setfacl and getfacl (package acl) are not installed";
    ASSERT_EQ(QProcess::execute(setfacl, {"-m", "u:65534:rw,g:65534:r", Path("tagged.ppm")}), 0);
    const auto acl = [&] {
        QProcess p;
        p.start(getfacl, {"--omit-header", "--numeric", Path("tagged.ppm")});
        p.waitForFinished();
        return p.readAllStandardOutput();
    };
    const QByteArray acl_before = acl();
    ASSERT_TRUE(acl_before.contains("user:65534:rw-"));
    const RunResult r = Render("tagged.ppm");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    char value[16] = {};
    EXPECT_EQ(::getxattr(Native("tagged.ppm").c_str(), "user.lumbox.note", value, sizeof value), note.size());
    EXPECT_EQ(QByteArray(value), note);
    EXPECT_EQ(acl(), acl_before);
    EXPECT_TRUE(ReadAll(Path("tagged.ppm")) == m_picture);
}

// Root replacing someone else's file gives the new file that owner and group.
TEST_F(ReplaceTest, ReplacedFileKeepsItsOwnerAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    ASSERT_TRUE(WriteAll(Path("theirs.ppm"), kOld));
    ASSERT_EQ(::chown(Native("theirs.ppm").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(Native("theirs.ppm").c_str(), 0640), 0);
    const Identity before = Of("theirs.ppm");
    const RunResult r = Render("theirs.ppm");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const Identity after = Of("theirs.ppm");
    EXPECT_NE(after.ino, before.ino);
    EXPECT_EQ(after.uid, 65534u);
    EXPECT_EQ(after.gid, 65534u);
    EXPECT_EQ(after.mode, 0640u);
    EXPECT_TRUE(ReadAll(Path("theirs.ppm")) == m_picture);
}

// Where a rename would change the file's identity, it is written in place, as
// cp does: same inode, owner and links, the whole new picture, no debris. As
// root the cases that need another user run a copy of the tool as nobody.
TEST_F(ReplaceTest, FileARenameWouldChangeIsWrittenInPlace) {
    const bool root = ::geteuid() == 0;
    QTemporaryDir tool_dir;
    const QString tool = CopyOfToolIn(tool_dir.path());
    ASSERT_FALSE(tool.isEmpty());
    ASSERT_EQ(::chmod(m_dir.path().toLocal8Bit().constData(), 0755), 0);  // for nobody
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("locked"));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("sticky"));
    struct Case {
        const char* name;
        const char* target;
        bool root_only;  // needs a file of another user's
        bool as_nobody;  // as root: root may write any folder
        std::function<void()> set_up;
    };
    const Case cases[] = {
        {"several hard links", "linked.ppm", false, false,
         [&] { ASSERT_EQ(::link(Native("linked.ppm").c_str(), Native("other-name.ppm").c_str()), 0); }},
        {"a writable file in a folder we cannot write", "locked/pic.ppm", false, true,
         [&] {
             if (root) {
                 ASSERT_EQ(::chown(Native("locked/pic.ppm").c_str(), 65534, 65534), 0);
             }
             ASSERT_EQ(::chmod(Native("locked").c_str(), 0555), 0);
         }},
        {"someone else's file in a sticky folder", "sticky/pic.ppm", true, true,
         [&] {
             ASSERT_EQ(::chmod(Native("sticky/pic.ppm").c_str(), 0666), 0);
             ASSERT_EQ(::chmod(Native("sticky").c_str(), 01777), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.root_only && !root) {
            std::printf("skipped: %s needs root to set up\n", c.name);
            continue;
        }
        ASSERT_TRUE(WriteAll(Path(c.target), kOld));
        c.set_up();
        const QString folder = QFileInfo(Path(c.target)).path();
        const QStringList entries = Entries(folder);
        const Identity before = Of(c.target);
        const RunResult r = RunProgram(tool, kPicture + QStringList{"-o", c.target}, m_dir.path(),
                                       c.as_nobody ? BecomeNobody : std::function<void()>());
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const Identity after = Of(c.target);
        EXPECT_EQ(after.ino, before.ino);
        EXPECT_EQ(after.uid, before.uid);
        EXPECT_EQ(after.links, before.links);
        EXPECT_TRUE(ReadAll(Path(c.target)) == m_picture);
        EXPECT_EQ(Entries(folder), entries);
    }
    EXPECT_TRUE(ReadAll(Path("other-name.ppm")) == m_picture);
    ASSERT_EQ(::chmod(Native("locked").c_str(), 0755), 0);  // so the folder can be removed
}

// A file mounted on its own (a bind mount) cannot be renamed over: it is
// written in place, so the file behind the mount gets the picture. Needs root
// and a mount namespace of its own (unshare -m).
TEST_F(ReplaceTest, BindMountedFileIsWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
    ASSERT_TRUE(WriteAll(Path("behind.ppm"), kOld));
    ASSERT_TRUE(WriteAll(Path("mounted.ppm"), "the mount point"));
    const RunResult probe = RunShell("unshare -m --propagation private true", m_dir.path());
    if (probe.code != 0) GTEST_SKIP() << "no mount namespace here: " << probe.err.toStdString();
    const RunResult r = RunShell(
        "unshare -m --propagation private sh -c 'mount --bind behind.ppm mounted.ppm && "
        "\"$TOOL\" --size 16x8 --format ppm -o mounted.ppm'",
        m_dir.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(ReadAll(Path("behind.ppm")) == m_picture);
    EXPECT_EQ(ReadAll(Path("mounted.ppm")), "the mount point");
    EXPECT_EQ(Entries(m_dir.path()), (QStringList{"behind.ppm", "mounted.ppm"}));
}

// A relative name in a working folder that has been deleted is refused in
// one clear line.
TEST_F(ReplaceTest, DeletedWorkingFolderIsAClearError) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("gone"));
    const std::string gone = Native("gone");
    const RunResult r = Render("pic.ppm", [gone] {
        if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) ::_exit(99);
    });
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "lumbox-render: cannot write pic.ppm: the working folder no longer exists\n");
    EXPECT_TRUE(Entries(m_dir.path()).isEmpty());
}

}  // namespace
