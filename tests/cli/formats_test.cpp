#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QTemporaryDir>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "render/picture_job.h"
#include "scene/builtin_scene.h"
#include "../support/room_scene.h"
#include "../support/whole_picture.h"
#include "tool_runner.h"

namespace {

using testing_scene::Room;
using namespace lumbox::test;

const QByteArray kPngMagic("\x89PNG\r\n\x1a\n");
const QByteArray kPpmMagic("P6\n");
const QByteArray kExrMagic("\x76\x2f\x31\x01", 4);

class FormatsTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    QString Path(const QString& name) const { return m_dir.filePath(name); }
};

// --format and an extension of ours must agree (the refusals are in
// cli_test); a name without an extension, or with one that is no format of
// ours, takes --format; without --format the extension decides, in any case,
// and no extension is PNG. Without -o the file is lumbox. and the format's
// extension.
TEST_F(FormatsTest, FormatFollowsTheOptionOrTheExtension) {
    struct Case {
        QStringList args;
        const char* file;
        QByteArray magic;
    };
    const Case cases[] = {
        {{}, "lumbox.png", kPngMagic},
        {{"--format", "png"}, "lumbox.png", kPngMagic},
        {{"--format", "ppm"}, "lumbox.ppm", kPpmMagic},
        {{"--format", "EXR"}, "lumbox.exr", kExrMagic},
        {{"-o", "a.PNG"}, "a.PNG", kPngMagic},
        {{"-o", "b.ppm"}, "b.ppm", kPpmMagic},
        {{"-o", "c.Exr"}, "c.Exr", kExrMagic},
        {{"-o", "noext"}, "noext", kPngMagic},
        {{"-o", ".hidden"}, ".hidden", kPngMagic},
        {{"-o", "d.PPM", "--format", "ppm"}, "d.PPM", kPpmMagic},
        {{"-o", "e.jpg", "--format", "exr"}, "e.jpg", kExrMagic},
        {{"-o", "noext", "--format", "ppm"}, "noext", kPpmMagic},
        {{"-o", ".exr", "--format", "ppm"}, ".exr", kPpmMagic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const RunResult r = RunTool(c.args + QStringList{"--size", "40x30", "--quiet"}, m_dir.path());
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(Entries(m_dir.path()), QStringList{c.file});
        EXPECT_TRUE(ReadAll(Path(c.file)).startsWith(c.magic));
        ASSERT_TRUE(QFile::remove(Path(c.file)));
    }
}

// "-o -" puts exactly the file's bytes on stdout, PNG unless --format says
// otherwise, and the report on stderr.
TEST_F(FormatsTest, StdoutCarriesThePictureAndNothingElse) {
    for (const char* format : {"", "ppm", "exr", "png"}) {
        SCOPED_TRACE(format);
        QStringList extra = {"--size", "64x48", "--samples", "2"};
        if (*format) extra << "--format" << format;
        const QString file = QStringLiteral("pic.") + (*format ? format : "png");
        const RunResult to_file = RunTool(extra + QStringList{"-o", file, "--quiet"}, m_dir.path());
        ASSERT_EQ(to_file.code, 0) << to_file.err.toStdString();
        const RunResult to_stdout = RunTool(extra + QStringList{"-o", "-"}, m_dir.path());
        ASSERT_EQ(to_stdout.code, 0) << to_stdout.err.toStdString();
        EXPECT_TRUE(to_stdout.out == ReadAll(Path(file)));
        EXPECT_TRUE(to_stdout.err.startsWith("wrote standard output (64 x 48 ")) << to_stdout.err.toStdString();
        ASSERT_TRUE(QFile::remove(Path(file)));
    }
    EXPECT_TRUE(Entries(m_dir.path()).isEmpty());
}

// A full device, as standard output or named by -o (written straight, as a
// character device), is a failure with the system's reason.
TEST_F(FormatsTest, FullDeviceExitsOneWithTheReason) {
    const auto stdout_full = [] {
        const int fd = ::open("/dev/full", O_WRONLY);
        ::dup2(fd, STDOUT_FILENO);
    };
    struct Case {
        QStringList args;
        const char* names;
        std::function<void()> in_child;
    };
    const Case cases[] = {
        {{"-o", "-"}, "standard output", stdout_full},
        {{"-o", "-", "--format", "exr"}, "standard output", stdout_full},
        {{"-o", "/dev/full", "--format", "ppm"}, "/dev/full", nullptr},
        {{"-o", "pic.png"}, "the report", stdout_full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const RunResult r = RunTool(c.args + QStringList{"--size", "32"}, m_dir.path(), c.in_child);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(QStringLiteral("cannot write ") + c.names + ": No space left on device"))
            << r.err.toStdString();
    }
    struct stat st;
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The EXR file holds the unclamped mean radiance as 32-bit floats: read back
// with OpenEXR, every channel equals the tile job's float for that pixel, with
// every compression, for a picture whose last chunk is short (45 rows) and
// for one pixel, whose chunk is too small to compress and is stored as it is.
TEST_F(FormatsTest, ExrReadsBackAsTheUnclampedRadiance) {
    struct Case {
        int w, h;
        const char* size;
    };
    for (const Case& c : {Case{70, 45, "70x45"}, Case{1, 1, "1"}}) {
        lumbox::BuildScene();
        const std::vector<float> expected =
            testing_picture::RenderJob(lumbox::PictureJob(Room(), c.w, c.h, 3, false), 1);
        lumbox::DestroyScene();
        for (const char* compression : {"zip", "piz", "rle", "none"}) {
            SCOPED_TRACE(std::string(c.size) + " " + compression);
            const RunResult r = RunTool({"--size", c.size, "--samples", "3", "--threads", "3", "--exr-compression",
                                         compression, "-o", "pic.exr"},
                                        m_dir.path());
            ASSERT_EQ(r.code, 0) << r.err.toStdString();

            std::vector<float> file(std::size_t(c.w) * c.h * 3, -1.0f);
            Imf::InputFile in(Path("pic.exr").toLocal8Bit().constData());
            const Imath::Box2i window = in.header().dataWindow();
            ASSERT_EQ(window.max.x - window.min.x + 1, c.w);
            ASSERT_EQ(window.max.y - window.min.y + 1, c.h);
            EXPECT_TRUE(in.isComplete());
            Imf::FrameBuffer frame;
            const char* names[] = {"R", "G", "B"};
            for (int ch = 0; ch < 3; ++ch) {
                const Imf::Channel* channel = in.header().channels().findChannel(names[ch]);
                ASSERT_NE(channel, nullptr);
                EXPECT_EQ(channel->type, Imf::FLOAT);
                frame.insert(names[ch], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(file.data() + ch),
                                                    3 * sizeof(float), 3 * sizeof(float) * c.w));
            }
            in.setFrameBuffer(frame);
            in.readPixels(window.min.y, window.max.y);

            int wrong = 0;
            float brightest = 0.0f;
            for (std::size_t i = 0; i < file.size(); ++i) {
                wrong += std::memcmp(&file[i], &expected[i], sizeof(float)) != 0;
                brightest = std::max(brightest, file[i]);
            }
            EXPECT_EQ(wrong, 0);
            if (c.w > 1) {
                EXPECT_GT(brightest, 1.0f);  // the lamp: radiance, not bytes
            }
        }
    }
}

// Each format's file is the same, byte for byte, on one thread and on
// several, whose encoders (PNG's bands, EXR's chunks with each compression)
// run beside the render; and the PNG's decoded pixels are the PPM's. The
// picture spans several of PNG's bands, enlarged so that a row of tiles is
// not a band, and more of EXR's chunks than its encoder has slots.
TEST_F(FormatsTest, EveryFormatIsTheSameFileOnEveryThreadCount) {
    const QStringList picture = {"--size", "700x300", "--scale", "2", "--samples", "2", "--quiet"};
    struct Case {
        const char* format;
        QStringList options;
    };
    const Case cases[] = {{"ppm", {}},
                          {"png", {}},
                          {"exr", {}},
                          {"exr", {"--exr-compression", "piz"}},
                          {"exr", {"--exr-compression", "rle"}},
                          {"exr", {"--exr-compression", "none"}}};
    QByteArray ppm_pixels;
    for (const Case& c : cases) {
        const char* format = c.format;
        QByteArray reference;
        for (const char* threads : {"1", "2", "7"}) {
            SCOPED_TRACE(std::string(format) + " " + c.options.join(" ").toStdString() + " on " + threads);
            const QString name = QStringLiteral("pic.") + format;
            const RunResult r =
                RunTool(picture + c.options + QStringList{"--threads", threads, "-o", name}, m_dir.path());
            ASSERT_EQ(r.code, 0) << r.err.toStdString();
            const QByteArray file = ReadAll(Path(name));
            ASSERT_FALSE(file.isEmpty());
            if (reference.isEmpty()) reference = file;
            EXPECT_TRUE(file == reference);
        }
        if (std::strcmp(format, "ppm") == 0) ppm_pixels = PpmPixels(reference, 1400, 600);
        if (std::strcmp(format, "png") == 0) {
            QImage png;
            ASSERT_TRUE(png.loadFromData(reference, "PNG"));
            png = png.convertToFormat(QImage::Format_RGB888);
            ASSERT_EQ(png.width(), 1400);
            QByteArray decoded;
            for (int y = 0; y < png.height(); ++y) {
                decoded.append(reinterpret_cast<const char*>(png.constScanLine(y)), 1400 * 3);
            }
            EXPECT_TRUE(decoded == ppm_pixels);
        }
    }
}

// Each PNG compression level reads back as the same pixels; the levels trade
// size as they say: fast larger than the default, best smaller.
TEST_F(FormatsTest, PngCompressionLevelsKeepThePixelsAndOrderTheSizes) {
    QByteArray pixels;
    qint64 last_size = 0;
    for (const char* level : {"best", "default", "fast"}) {
        SCOPED_TRACE(level);
        const RunResult r = RunTool({"--size", "640x360", "--samples", "2", "--png-compression", level, "-q", "-o",
                                     "pic.png"},
                                    m_dir.path());
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QByteArray file = ReadAll(Path("pic.png"));
        QImage png;
        ASSERT_TRUE(png.loadFromData(file, "PNG"));
        png = png.convertToFormat(QImage::Format_RGB888);
        QByteArray decoded;
        for (int y = 0; y < png.height(); ++y) decoded.append(reinterpret_cast<const char*>(png.constScanLine(y)), 640 * 3);
        if (pixels.isEmpty()) pixels = decoded;
        EXPECT_TRUE(decoded == pixels);
        EXPECT_GT(file.size(), last_size);
        last_size = file.size();
    }
}

}  // namespace
