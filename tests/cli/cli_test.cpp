#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "render/frame_buffer.h"
#include "scene/builtin_scene.h"
#include "../support/whole_picture.h"
#include "tool_runner.h"

namespace {

using lumbox::kImageSize;
using namespace lumbox::test;

// The dialog's picture, rendered once in this process through its own path.
class CliTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        lumbox::BuildScene();
        testing_picture::RenderWholePicture();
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

// Every refusal is in one style: the program's name, a lowercase message that
// names the option and quotes the value, no closing period, then a pointer to
// --help.
void ExpectUsageErrorStyle(const QString& err) {
    const QStringList lines = err.split('\n');
    ASSERT_EQ(lines.size(), 3) << err.toStdString();  // two lines, each ended
    EXPECT_TRUE(lines[2].isEmpty());
    for (const QString& line : lines.mid(0, 2)) {
        ASSERT_TRUE(line.startsWith("lumbox-render: ")) << line.toStdString();
        const QChar first = line.at(15);
        EXPECT_FALSE(first.isUpper()) << line.toStdString();
        EXPECT_FALSE(line.endsWith('.')) << line.toStdString();
    }
    EXPECT_EQ(lines[1], "lumbox-render: try 'lumbox-render --help' for the options");
}

// A bad line is refused before anything is rendered or written, and the
// message says what is wrong with which value.
TEST_F(CliTest, BadCommandLineExitsTwoAndWritesNothing) {
    struct Case {
        QStringList args;
        const char* says;
    };
    const std::vector<Case> cases = {
        // Options the parser does not know, and values it cannot pair up.
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=3"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-qx"}, "unknown option '-x'"},
        {{"--one", "--two"}, "unknown options '--one', '--two'"},
        {{"-o", "a.png", "--scale", "3", "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-o"}, "-o needs a value"},
        {{"--output"}, "--output needs a value"},
        {{"-qo"}, "-o needs a value"},
        {{"--scale"}, "--scale needs a value"},
        {{"--size", "8", "--format"}, "--format needs a value"},
        {{"--quiet=1"}, "--quiet takes no value, not '1'"},
        {{"--sha256="}, "--sha256 takes no value, not ''"},
        {{"picture.png"}, "unexpected argument 'picture.png'"},
        {{"-o", ""}, "-o needs a file name"},
        // A compression that is no level of ours, or one for another format.
        {{"--png-compression", "9"}, "--png-compression takes fast, default or best, not '9'"},
        {{"--png-compression", "Fast"}, "not 'Fast'"},
        {{"--format", "ppm", "--png-compression", "fast"}, "--png-compression is for PNG, and the picture is PPM"},
        {{"-o", "a.exr", "--png-compression", "best"}, "--png-compression is for PNG, and the picture is EXR"},
        {{"-o", "a.exr", "--exr-compression", "zip1"}, "--exr-compression takes zip, piz, rle or none, not 'zip1'"},
        {{"-o", "a.exr", "--exr-compression", "PIZ"}, "not 'PIZ'"},
        {{"-o", "a.ppm", "--exr-compression", "piz"}, "--exr-compression is for EXR, and the picture is PPM"},
        // Numbers out of range or not plain digits.
        {{"--scale", "0"}, "--scale takes a whole number from 1 to 16, not '0'"},
        {{"--scale", "17"}, "from 1 to 16, not '17'"},
        {{"--scale", "abc"}, "'abc'"},
        {{"--scale", "-1"}, "from 1 to 16, not '-1'"},
        {{"--scale", "+2"}, "'+2'"},
        {{"--scale", "2x"}, "'2x'"},
        {{"--scale", ""}, "from 1 to 16, not ''"},
        {{"--scale", " 2"}, "' 2'"},
        {{"--repeat", "0"}, "--repeat takes a whole number from 1 to 100000, not '0'"},
        {{"--repeat", "99999999999999999999"}, "from 1 to 100000"},
        {{"--size", "0"}, "--size takes N or WxH, each a whole number from 1 to 16384, not '0'"},
        {{"--size", "16385"}, "from 1 to 16384, not '16385'"},
        {{"--size", "2x"}, "'2x'"},
        {{"--size", "x2"}, "'x2'"},
        {{"--size", "2x3x4"}, "'2x3x4'"},
        {{"--size", "16x16385"}, "from 1 to 16384"},
        {{"--samples", "0"}, "--samples takes a whole number from 1 to 1024, not '0'"},
        {{"--samples", "1025"}, "from 1 to 1024"},
        {{"--threads", "0"}, "--threads takes a whole number from 1 to 1024, not '0'"},
        {{"--threads", "2.5"}, "'2.5'"},
        // Formats.
        {{"--format", "jpg"}, "--format takes png, ppm or exr, not 'jpg'"},
        {{"-o", "pic.jpg"}, "cannot tell the format of 'pic.jpg'"},
        {{"-o", "pic.JPEG", "--size", "8"}, "'pic.JPEG'"},
        {{"-o", "pic."}, "'pic.'"},
        {{"-o", "x.png", "--format", "exr"}, "the extension of 'x.png' says PNG but --format says EXR"},
        {{"-o", "x.EXR", "--format", "ppm"}, "the extension of 'x.EXR' says EXR but --format says PPM"},
        {{"--format", "PNG", "-o", "dir.exr/x.ppm"}, "'dir.exr/x.ppm' says PPM but --format says PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const RunResult r = RunTool(c.args, m_dir.path());
        EXPECT_EQ(r.code, 2);
        ExpectUsageErrorStyle(r.err);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(Entries(m_dir.path()).isEmpty());
    }
}

// An option that takes a value takes one: a second one, even the same, is
// refused rather than silently winning. Flags may repeat.
TEST_F(CliTest, ValueGivenTwiceIsRefusedAndAFlagTwiceCountsOnce) {
    struct Case {
        QStringList args;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"--size", "0", "--size", "5"}, "--size is given more than once ('0', '5'); give it once"},
        {{"--size=8", "--size", "8"}, "--size is given more than once ('8', '8')"},
        {{"-o", "a.png", "--output", "b.png"}, "-o/--output is given more than once ('a.png', 'b.png')"},
        {{"-oa.png", "-o", "a.png"}, "-o/--output is given more than once ('a.png', 'a.png')"},
        {{"--format", "png", "--format", "ppm"}, "--format is given more than once ('png', 'ppm')"},
        {{"--samples", "2", "--samples", "2"}, "--samples is given more than once ('2', '2')"},
        {{"--threads", "1", "--threads", "4"}, "--threads is given more than once ('1', '4')"},
        {{"--scale", "2", "--scale", "3"}, "--scale is given more than once ('2', '3')"},
        {{"--repeat", "1", "--repeat", "2", "--repeat", "3"}, "--repeat is given more than once ('1', '2', '3')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const RunResult r = RunTool(c.args, m_dir.path());
        EXPECT_EQ(r.code, 2);
        ExpectUsageErrorStyle(r.err);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("lumbox-render: ") + c.says)) << r.err.toStdString();
        EXPECT_TRUE(Entries(m_dir.path()).isEmpty());
    }

    const RunResult flags = RunTool({"-q", "--quiet", "--sha256", "--sha256", "-o", "pic.ppm"}, m_dir.path());
    ASSERT_EQ(flags.code, 0) << flags.err.toStdString();
    EXPECT_EQ(flags.out, QByteArray("frame buffer sha256 " LUMBOX_PICTURE_SHA256 "\n"));
    EXPECT_TRUE(flags.err.isEmpty()) << flags.err.toStdString();

    // --help still wins over a line that would be refused.
    const RunResult help = RunTool({"--size", "1", "--size", "2", "--help"}, m_dir.path());
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: lumbox-render"));
}

// Each side of the written picture, after --scale, is at most 16384 pixels,
// whichever side is the long one; the expected sides are worked out by hand.
TEST_F(CliTest, ScaleAndSizeBoundsHoldForEachSide) {
    struct Case {
        const char* size;
        const char* scale;
        int width, height;  // of the written picture; 0 when refused
    };
    const Case cases[] = {
        {"16384x1", "1", 16384, 1},
        {"1x16384", "1", 1, 16384},
        {"8192x1", "2", 16384, 2},
        {"1x8192", "2", 2, 16384},
        {"16384x1", "2", 0, 0},
        {"1x16384", "2", 0, 0},
        {"8193x1", "2", 0, 0},
        {"1024x3", "16", 16384, 48},
        {"3x1024", "16", 48, 16384},
        {"1025x3", "16", 0, 0},
        {"5461x2", "3", 16383, 6},
        {"5462x2", "3", 0, 0},
        {"1", "16", 16, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " --scale " + c.scale);
        const RunResult r = RunTool({"--size", c.size, "--scale", c.scale, "--format", "ppm", "-o", "-"}, m_dir.path());
        if (c.width == 0) {
            EXPECT_EQ(r.code, 2);
            ExpectUsageErrorStyle(r.err);
            EXPECT_TRUE(r.err.contains(QStringLiteral("--size %1 enlarged by --scale %2").arg(c.size, c.scale)))
                << r.err.toStdString();
            EXPECT_TRUE(r.err.contains("each side may be at most 16384")) << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty());
            continue;
        }
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_FALSE(PpmPixels(r.out, c.width, c.height).isEmpty()) << r.out.left(20).toStdString();
    }
}

// The report names the threads that rendered a tile: never more than the
// 32 x 32 tiles there are, whatever --threads asks for.
TEST_F(CliTest, ReportNamesTheThreadsThatRendered) {
    struct Case {
        const char* size;
        const char* threads;
        int tiles;  // ceil(w / 32) * ceil(h / 32)
        int at_least;
    };
    const Case cases[] = {
        {"32", "8", 1, 1},
        {"33x32", "1024", 2, 1},
        {"256", "1", 64, 1},
        {"256", "1024", 64, 1},
        {"1x2048", "1024", 64, 1},
    };
    const QRegularExpression report(R"(, (\d+) threads?\): )");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " --threads " + c.threads);
        const RunResult r = RunTool({"--size", c.size, "--threads", c.threads, "-o", "pic.ppm"}, m_dir.path());
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QRegularExpressionMatch m = report.match(QString::fromLatin1(r.out));
        ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
        const int threads = m.captured(1).toInt();
        EXPECT_GE(threads, c.at_least);
        EXPECT_LE(threads, std::min(c.tiles, QString::fromLatin1(c.threads).toInt()));
        EXPECT_EQ(r.out.contains(" 1 thread)"), threads == 1) << r.out.toStdString();
    }
}

TEST_F(CliTest, HelpAndVersionGoToStdoutAndAFailedWriteOfThemExitsOne) {
    const RunResult version = RunTool({"--version"}, m_dir.path());
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "lumbox-render 1.0.0.1\n");

    const RunResult help = RunTool({"--scale", "3", "--help"}, m_dir.path());
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: lumbox-render")) << help.out.toStdString();
    for (const char* option : {"--size", "--samples", "--threads", "--format", "--quiet", "--sha256", "--scale"}) {
        EXPECT_TRUE(help.out.contains(option)) << option;
    }
    EXPECT_TRUE(help.err.isEmpty());
    EXPECT_TRUE(Entries(m_dir.path()).isEmpty());

    const auto stdout_full = [] {
        const int fd = ::open("/dev/full", O_WRONLY);
        ::dup2(fd, STDOUT_FILENO);
    };
    for (const char* arg : {"--help", "--version"}) {
        SCOPED_TRACE(arg);
        const RunResult r = RunTool({arg}, m_dir.path(), stdout_full);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains("No space left on device")) << r.err.toStdString();
    }
}

// The default picture through the tile path is the dialog's frame buffer,
// byte for byte, and its hash the frozen one.
TEST_F(CliTest, DefaultPictureIsTheFrameBufferExactly) {
    const RunResult r = RunTool({"--sha256", "-o", "pic.png"}, m_dir.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = QString::fromLatin1(r.out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("frame buffer sha256 " LUMBOX_PICTURE_SHA256));

    const QByteArray hash = QCryptographicHash::hash(
        QByteArrayView(s_frame.data(), qsizetype(s_frame.size())), QCryptographicHash::Sha256);
    EXPECT_EQ(hash.toHex(), QByteArray(LUMBOX_PICTURE_SHA256));
}

TEST_F(CliTest, PngPixelsAreTheFrameBufferBytesEnlarged) {
    for (const int scale : {1, 3}) {
        SCOPED_TRACE(scale);
        const RunResult r = RunTool({"-o", "pic.png", "--scale", QString::number(scale)}, m_dir.path());
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const int side = kImageSize * scale;
        const QRegularExpression report(
            QStringLiteral(R"(^wrote %1 \(%2 x %2 PNG, 1 sample, \d+ threads?\): render \d+\.\d+ ms, total \d+\.\d+ ms\n$)")
                .arg(QRegularExpression::escape(Path("pic.png")))
                .arg(side));
        EXPECT_TRUE(report.match(QString::fromLatin1(r.out)).hasMatch()) << r.out.toStdString();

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
        const QByteArray pixels = PpmPixels(ReadAll(Path("pic.PPM")), side, side);
        ASSERT_FALSE(pixels.isEmpty());
        const auto* px = reinterpret_cast<const uchar*>(pixels.constData());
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
    ASSERT_EQ(RunTool({}, m_dir.path()).code, 0);
    const QByteArray first = ReadAll(Path("lumbox.png"));

    ASSERT_TRUE(WriteAll(Path("lumbox.png"), QByteArray(500000, 'x')));
    ASSERT_EQ(RunTool({}, m_dir.path()).code, 0);
    EXPECT_EQ(ReadAll(Path("lumbox.png")), first);
    EXPECT_EQ(Entries(m_dir.path()), QStringList{"lumbox.png"});

    ASSERT_TRUE(QFile::remove(Path("lumbox.png")));
    ASSERT_EQ(RunTool({}, m_dir.path()).code, 0);
    const mode_t mask = umask(0);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(Path("lumbox.png").toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// At least three significant digits, so a tiny render never shows as
// "0.0 ms": "0.00512" has three, "12.3" three, "1234.5" five.
int SignificantDigits(const QString& number) {
    QString digits = number;
    digits.remove('.');
    while (digits.startsWith('0')) digits.remove(0, 1);
    return int(digits.size());
}

TEST_F(CliTest, RepeatReportsTimesAndQuietOnlyTheAskedFor) {
    // A one-pixel picture renders in microseconds.
    for (const char* size : {"1", "256"}) {
        SCOPED_TRACE(size);
        const RunResult r = RunTool({"--size", size, "--repeat", "4", "--sha256", "-o", "pic.ppm"}, m_dir.path());
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QStringList lines = QString::fromLatin1(r.out).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 3) << r.out.toStdString();
        const QRegularExpression report(R"(: render (\d+\.\d+) ms, total (\d+\.\d+) ms$)");
        const QRegularExpression timing(R"(^median (\d+\.\d+) ms, fastest (\d+\.\d+) ms per picture$)");
        const QRegularExpressionMatch times[] = {report.match(lines[0]), timing.match(lines[1])};
        for (const QRegularExpressionMatch& m : times) {
            ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
            for (int i = 1; i <= 2; ++i) {
                EXPECT_GT(m.captured(i).toDouble(), 0.0) << m.captured(0).toStdString();
                EXPECT_GE(SignificantDigits(m.captured(i)), 3) << m.captured(0).toStdString();
            }
        }
        EXPECT_LE(times[1].captured(2).toDouble(), times[1].captured(1).toDouble());
        if (QByteArray(size) == "256") {
            EXPECT_EQ(lines[2], QStringLiteral("frame buffer sha256 " LUMBOX_PICTURE_SHA256));
        }
    }

    const RunResult quiet = RunTool({"--quiet", "--sha256", "-o", "pic.ppm"}, m_dir.path());
    ASSERT_EQ(quiet.code, 0) << quiet.err.toStdString();
    EXPECT_EQ(quiet.out, QByteArray("frame buffer sha256 " LUMBOX_PICTURE_SHA256 "\n"));
    EXPECT_TRUE(quiet.err.isEmpty());
}

// The picture is made on any number of threads from a fixed sample pattern:
// the bytes depend on neither the thread count nor the run. An odd size puts
// partial tiles at the right and bottom edges.
TEST_F(CliTest, BytesAreTheSameForEveryThreadCountAndRun) {
    const int w = 203, h = 77;
    const QStringList common = {"--size", "203x77", "--samples", "5", "--format", "ppm", "--sha256", "-o", "-"};
    QByteArray reference;
    for (const char* threads : {"1", "2", "3", "8", "8"}) {
        SCOPED_TRACE(threads);
        const RunResult r = RunTool(common + QStringList{"--threads", threads}, m_dir.path());
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QByteArray pixels = PpmPixels(r.out, w, h);
        ASSERT_FALSE(pixels.isEmpty());
        if (reference.isEmpty()) reference = pixels;
        EXPECT_TRUE(pixels == reference);
        // With the picture on stdout, the lines go to stderr; this hash covers the R, G, B bytes.
        const QByteArray hash = QCryptographicHash::hash(pixels, QCryptographicHash::Sha256).toHex();
        EXPECT_TRUE(r.err.endsWith("pixel bytes sha256 " + QString::fromLatin1(hash) + "\n")) << r.err.toStdString();
    }
    EXPECT_TRUE(Entries(m_dir.path()).isEmpty());

    // More samples smooth the edges: some pixels change, most (flat walls) do not.
    const RunResult one = RunTool({"--size", "203x77", "--format", "ppm", "-o", "-"}, m_dir.path());
    const QByteArray single = PpmPixels(one.out, w, h);
    ASSERT_FALSE(single.isEmpty());
    int changed = 0;
    for (qsizetype i = 0; i < single.size(); i += 3) changed += single.mid(i, 3) != reference.mid(i, 3);
    EXPECT_GT(changed, 0);
    EXPECT_LT(changed, w * h / 2);
}

}  // namespace
