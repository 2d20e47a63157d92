#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "render/frame_buffer.h"
#include "render/render_step.h"
#include "scene/builtin_scene.h"

namespace {

using lumbox::kImageSize;

struct RunResult {
    int code = -1;
    QString out;
    QString err;
};

RunResult RunTool(const QStringList& args, const QString& dir,
              const std::function<void()>& in_child = nullptr) {
    QProcess p;
    p.setProgram(QStringLiteral(LUMBOX_RENDER_PATH));
    p.setArguments(args);
    p.setWorkingDirectory(dir);
    if (in_child) p.setChildProcessModifier(in_child);
    p.start();
    RunResult r;
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "lumbox-render did not exit normally: " << p.errorString().toStdString();
        return r;
    }
    r.code = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The folder's entries, hidden ones included, so a stray temporary file shows.
QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The reference picture, rendered once in this process through the core.
class CliTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        lumbox::BuildScene();
        while (lumbox::RenderStep() != 0) {
        }
        const std::uint8_t* fb = lumbox::GetFrameBuffer();
        s_frame.assign(fb, fb + sizeof(lumbox::FrameBuffer::bytes));
        lumbox::DestroyScene();
    }

    // Colour byte ch (0 red, 1 green, 2 blue) of the picture enlarged by scale.
    static int Expected(int x, int y, int ch, int scale) {
        return s_frame[((y / scale) * kImageSize + x / scale) * 4 + ch];
    }

    QTemporaryDir m_dir;
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    static std::vector<std::uint8_t> s_frame;
};

std::vector<std::uint8_t> CliTest::s_frame;

// A bad line is refused before anything is rendered or written.
TEST_F(CliTest, BadCommandLineExitsTwoWithUsageAndWritesNothing) {
    const std::vector<QStringList> cases = {
        {"--bogus"},          {"-x"},
        {"picture.png"},      {"-o"},
        {"-o", ""},           {"--scale"},
        {"--scale", "0"},     {"--scale", "17"},
        {"--scale", "abc"},   {"--scale", "-1"},
        {"--scale", "+2"},    {"--scale", "2x"},
        {"--scale", ""},      {"--scale", " 2"},
        {"--repeat", "0"},    {"--repeat", "99999999999999999999"},
        {"--repeat"},         {"-o", "a.png", "--scale", "3", "--frobnicate"},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const RunResult r = RunTool(args, m_dir.path());
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains("usage: lumbox-render")) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(Entries(m_dir.path()).isEmpty());
    }
}

TEST_F(CliTest, HelpAndVersionGoToStdoutAndSucceed) {
    const RunResult version = RunTool({"--version"}, m_dir.path());
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "lumbox-render 1.0.0.1\n");

    const RunResult help = RunTool({"--scale", "3", "--help"}, m_dir.path());
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.startsWith("usage: lumbox-render")) << help.out.toStdString();
    EXPECT_TRUE(help.err.isEmpty());
    EXPECT_TRUE(Entries(m_dir.path()).isEmpty());
}

// Every failure to write names the file and the system's reason, exits 1,
// leaves an existing file as it was and no temporary file behind.
TEST_F(CliTest, WriteFailureExitsOneAndLeavesTheFolderAsItWas) {
    const QByteArray old_bytes = "the previous picture";
    ASSERT_TRUE(WriteAll(Path("old.ppm"), old_bytes));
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
        const char* reason;
        std::function<void()> in_child;
    };
    const Case cases[] = {
        {"missing/a.png", "No such file or directory", nullptr},
        {"folder", "Is a directory", nullptr},
        {"old.ppm", "File too large", small_file_limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const RunResult r = RunTool({"-o", c.target}, m_dir.path(), c.in_child);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(Path(c.target))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.reason)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_EQ(Entries(m_dir.path()), before);
        EXPECT_TRUE(Entries(Path("folder")).isEmpty());
        EXPECT_EQ(ReadAll(Path("old.ppm")), old_bytes);
    }
}

TEST_F(CliTest, PngPixelsAreTheFrameBufferBytesEnlarged) {
    for (const int scale : {1, 3}) {
        SCOPED_TRACE(scale);
        const RunResult r = RunTool({"-o", "pic.png", "--scale", QString::number(scale)}, m_dir.path());
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const int side = kImageSize * scale;
        const QString line = QString("wrote %1 (%2 x %2) in ").arg(Path("pic.png")).arg(side);
        EXPECT_TRUE(r.out.startsWith(line) && r.out.endsWith(" ms\n") && r.out.count('\n') == 1)
            << r.out.toStdString();

        QImage image;
        ASSERT_TRUE(image.load(Path("pic.png"), "PNG"));
        ASSERT_EQ(image.width(), side);
        ASSERT_EQ(image.height(), side);
        image = image.convertToFormat(QImage::Format_RGB888);
        int wrong = 0;
        for (int y = 0; y < side; ++y) {
            const uchar* row = image.constScanLine(y);
            for (int x = 0; x < side; ++x) {
                for (int ch = 0; ch < 3; ++ch) wrong += row[x * 3 + ch] != Expected(x, y, ch, scale);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A viewer applies gamma, chromaticity and profile chunks to the colours, and
// alpha or a transparent colour would let the background show through.
TEST_F(CliTest, PngHasNoChunkThatAltersColours) {
    ASSERT_EQ(RunTool({"-o", "pic.png"}, m_dir.path()).code, 0);
    const QByteArray png = ReadAll(Path("pic.png"));
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    ASSERT_GT(png.size(), 33);
    EXPECT_EQ(png.mid(12, 4), "IHDR");
    EXPECT_EQ(int(png[24]), 8);  // bit depth
    EXPECT_EQ(int(png[25]), 2);  // colour type: RGB without alpha
    for (qsizetype at = 8; at + 8 <= png.size();) {
        const auto* p = reinterpret_cast<const uchar*>(png.constData() + at);
        const qsizetype length = qsizetype(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        const QByteArray type = png.mid(at + 4, 4);
        for (const char* altering : {"gAMA", "cHRM", "sRGB", "iCCP", "cICP", "tRNS"}) {
            EXPECT_NE(type, altering);
        }
        at += 12 + length;
    }
}

TEST_F(CliTest, PpmHeaderAndBytesAreExact) {
    for (const int scale : {1, 2, 16}) {
        SCOPED_TRACE(scale);
        const RunResult r = RunTool({"--scale", QString::number(scale), "-o", "pic.PPM"}, m_dir.path());
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const int side = kImageSize * scale;
        const QByteArray header = QString("P6\n%1 %1\n255\n").arg(side).toLatin1();
        const QByteArray ppm = ReadAll(Path("pic.PPM"));
        ASSERT_EQ(ppm.size(), header.size() + qsizetype(side) * side * 3);
        ASSERT_EQ(ppm.left(header.size()), header);
        const auto* px = reinterpret_cast<const uchar*>(ppm.constData() + header.size());
        int wrong = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x, px += 3) {
                for (int ch = 0; ch < 3; ++ch) wrong += px[ch] != Expected(x, y, ch, scale);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Without -o the picture lands in the working folder, replacing a longer old
// file completely and with the permissions a new file normally gets.
TEST_F(CliTest, DefaultOutputReplacesTheOldFileWhole) {
    ASSERT_TRUE(WriteAll(Path("lumbox.png"), QByteArray(500000, 'x')));
    ASSERT_TRUE(QFile::remove(Path("lumbox.png")));  // a new file: mode from the umask
    ASSERT_EQ(RunTool({}, m_dir.path()).code, 0);
    const QByteArray first = ReadAll(Path("lumbox.png"));

    ASSERT_TRUE(WriteAll(Path("lumbox.png"), QByteArray(500000, 'x')));
    ASSERT_EQ(RunTool({}, m_dir.path()).code, 0);
    EXPECT_EQ(ReadAll(Path("lumbox.png")), first);
    EXPECT_EQ(Entries(m_dir.path()), QStringList{"lumbox.png"});

    const mode_t mask = umask(0);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(Path("lumbox.png").toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(CliTest, RepeatReportsTimesAndSha256MatchesTheFrameBuffer) {
    const RunResult r = RunTool({"--repeat", "3", "--sha256", "-o", "pic.ppm"}, m_dir.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.out.toStdString();

    const QRegularExpression timing(R"(^median (\d+\.\d) ms, fastest (\d+\.\d) ms per picture$)");
    const QRegularExpressionMatch m = timing.match(lines[1]);
    ASSERT_TRUE(m.hasMatch()) << lines[1].toStdString();
    EXPECT_LE(m.captured(2).toDouble(), m.captured(1).toDouble());

    const QByteArray hash = QCryptographicHash::hash(
        QByteArrayView(s_frame.data(), qsizetype(s_frame.size())), QCryptographicHash::Sha256);
    EXPECT_EQ(lines[2], "frame buffer sha256 " + QString::fromLatin1(hash.toHex()));
}

}  // namespace
