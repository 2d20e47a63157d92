// The writer in this process, with the system calls that make a file durable
// counted: fsync, linkat and renameat are defined here, so the writer's calls
// come here first and then go to the kernel. operator new is replaced too, so
// that an allocation can be made to fail on purpose.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cli/byte_sink.h"
#include "cli/image_encoding.h"
#include "cli/output_file.h"

namespace {

struct Event {
    std::string what;  // "sync file", "sync folder", "link", "rename"
    ino_t ino = 0;     // what was synced
    bool operator==(const Event& o) const { return what == o.what && ino == o.ino; }
};

std::vector<Event>* g_events = nullptr;  // recording while set
// Set when a sync of this kind ("sync file", "sync folder") begins: a signal
// that comes during it.
std::atomic<bool>* g_stop_during = nullptr;
const char* g_stop_during_what = "";
std::atomic<std::size_t> g_fail_allocations_over{SIZE_MAX};

void Record(const char* what, ino_t ino = 0) {
    if (g_events) g_events->push_back({what, ino});
}

}  // namespace

extern "C" int fsync(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        const char* what = S_ISDIR(st.st_mode) ? "sync folder" : "sync file";
        Record(what, st.st_ino);
        if (g_stop_during && std::string(what) == g_stop_during_what) g_stop_during->store(true);
    }
    return int(::syscall(SYS_fsync, fd));
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    Record("link");
    return int(::syscall(SYS_linkat, from_dir, from, to_dir, to, flags));
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    Record("rename");
    return int(::syscall(SYS_renameat, from_dir, from, to_dir, to));
}

void* operator new(std::size_t size) {
    if (size > g_fail_allocations_over.load()) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using lumbox::cli::ByteSink;
using lumbox::cli::OutputFile;

const QByteArray kOld = "the previous picture";
const QByteArray kNew = "the new picture, longer than the old one";

class WriterTest : public ::testing::Test {
protected:
    std::string Native(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)).toStdString(); }
    QByteArray Read(const char* name) const {
        QFile f(m_dir.filePath(QString::fromLatin1(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void Write(const char* name, const QByteArray& bytes) const {
        QFile f(m_dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    ino_t Inode(const char* name) const {
        struct stat st {};
        ::stat(Native(name).c_str(), &st);
        return st.st_ino;
    }
    QStringList Entries() const {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_dir;
    std::atomic<bool> m_cancel{false};
};

// The file is flushed before it is named, and the folder after the rename
// that names it, so that after a crash the target is old or new, never empty.
// Written in place, there is no rename: the file itself is flushed.
TEST_F(WriterTest, FileIsSyncedBeforeTheRenameAndTheFolderAfter) {
    struct Case {
        const char* name;
        bool exists;
        bool unnamed;
        bool hard_linked;  // written in place
    };
    const Case cases[] = {
        {"new, unnamed", false, true, false},
        {"new, named temporary", false, false, false},
        {"replaced, unnamed", true, true, false},
        {"replaced, named temporary", true, false, false},
        {"in place", true, true, true},
    };
    const ino_t folder = Inode(".");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_dir.filePath("pic.ppm"));
        QFile::remove(m_dir.filePath("link.ppm"));
        if (c.exists) Write("pic.ppm", kOld);
        if (c.hard_linked) {
            ASSERT_EQ(::link(Native("pic.ppm").c_str(), Native("link.ppm").c_str()), 0);
        }
        const ino_t old_ino = Inode("pic.ppm");

        std::vector<Event> events;
        g_events = &events;
        std::string reason;
        {
            OutputFile file(c.unnamed);
            ASSERT_TRUE(file.Open(Native("pic.ppm"), m_cancel, &reason)) << reason;
            ASSERT_TRUE(file.Begin(&reason)) << reason;
            ByteSink sink(file.Descriptor(), m_cancel);
            ASSERT_TRUE(sink.Write(kNew.data(), std::size_t(kNew.size())));
            ASSERT_TRUE(file.Commit(&reason)) << reason;
            EXPECT_TRUE(file.Committed());
        }
        g_events = nullptr;

        const ino_t ino = Inode("pic.ppm");
        std::vector<Event> expected;
        if (c.hard_linked) {
            EXPECT_EQ(ino, old_ino);
            EXPECT_EQ(Read("link.ppm"), kNew);
            expected = {{"sync file", ino}};
        } else if (c.unnamed) {
            expected = {{"sync file", ino}, {"link", 0}, {"rename", 0}, {"sync folder", folder}};
        } else {
            expected = {{"sync file", ino}, {"rename", 0}, {"sync folder", folder}};
        }
        EXPECT_EQ(events, expected);
        EXPECT_EQ(Read("pic.ppm"), kNew);
        EXPECT_EQ(Entries().size(), c.hard_linked ? 2 : 1);
    }
}

// A stop before the rename, or an abandoned file, leaves the old file and
// nothing else, whichever kind of temporary file was used.
TEST_F(WriterTest, StopOrAbortBeforeTheRenameLeavesTheOldFile) {
    for (const bool unnamed : {true, false}) {
        for (const bool stop : {true, false}) {
            SCOPED_TRACE(testing::Message() << (unnamed ? "unnamed" : "named") << (stop ? ", stopped" : ", aborted"));
            Write("pic.ppm", kOld);
            m_cancel = false;
            std::string reason;
            OutputFile file(unnamed);
            ASSERT_TRUE(file.Open(Native("pic.ppm"), m_cancel, &reason)) << reason;
            ByteSink sink(file.Descriptor(), m_cancel);
            ASSERT_TRUE(sink.Write(kNew.data(), std::size_t(kNew.size())));
            if (stop) {
                m_cancel = true;
                EXPECT_FALSE(file.Commit(&reason));
                EXPECT_FALSE(file.Committed());
            } else {
                file.Abort();
            }
            EXPECT_EQ(Read("pic.ppm"), kOld);
            EXPECT_EQ(Entries(), QStringList{"pic.ppm"});
        }
    }
}

// The result tells the truth about the file: a stop during the file's sync
// comes before the rename, so the old file stays and Commit fails; a stop
// during the folder's sync comes after it, so the new file is in place and
// Commit succeeds.
TEST_F(WriterTest, StopDuringTheLastSyncKeepsTheNewFile) {
    for (const char* during : {"sync file", "sync folder"}) {
        SCOPED_TRACE(during);
        Write("pic.ppm", kOld);
        m_cancel = false;
        std::string reason;
        OutputFile file;
        ASSERT_TRUE(file.Open(Native("pic.ppm"), m_cancel, &reason)) << reason;
        ByteSink sink(file.Descriptor(), m_cancel);
        ASSERT_TRUE(sink.Write(kNew.data(), std::size_t(kNew.size())));
        g_stop_during = &m_cancel;
        g_stop_during_what = during;
        const bool committed = file.Commit(&reason);
        g_stop_during = nullptr;
        ASSERT_TRUE(m_cancel.load());
        const bool after_rename = std::string(during) == "sync folder";
        EXPECT_EQ(committed, after_rename) << reason;
        EXPECT_EQ(file.Committed(), after_rename);
        EXPECT_EQ(Read("pic.ppm"), after_rename ? kNew : kOld);
        EXPECT_EQ(Entries(), QStringList{"pic.ppm"});
    }
}

// An allocation that fails inside the EXR encoder ends the write with one
// clear reason, and the writer then leaves the old file as it was.
TEST_F(WriterTest, EncoderOutOfMemoryIsAPlainFailure) {
    Write("pic.exr", kOld);
    lumbox::cli::OutputImage image;
    ASSERT_TRUE(image.Allocate(lumbox::cli::Format::kExr, 1024, 64));
    std::string reason;
    OutputFile file;
    ASSERT_TRUE(file.Open(Native("pic.exr"), m_cancel, &reason)) << reason;
    ByteSink sink(file.Descriptor(), m_cancel);
    // OpenEXR's line buffers for 1024 pixels a line are far larger than this.
    g_fail_allocations_over = 32 * 1024;
    const bool written = lumbox::cli::WriteImage(image, sink, file.Seekable(), 1);
    g_fail_allocations_over = SIZE_MAX;
    EXPECT_FALSE(written);
    EXPECT_EQ(sink.Reason(), "not enough memory to encode the picture");
    file.Abort();
    EXPECT_EQ(Read("pic.exr"), kOld);
    EXPECT_EQ(Entries(), QStringList{"pic.exr"});
}

}  // namespace
