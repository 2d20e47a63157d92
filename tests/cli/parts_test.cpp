// lumbox-render --part, --crop, --merge and --skip-existing: parts merge to
// the bytes of one run in every format, crops are the pixels of the whole,
// the merge refuses what would not be the picture, and a killed part leaves
// nothing that passes for one.
#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfIntAttribute.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>
#include <ImfVecAttribute.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace {

using namespace lumbox::test;

// Renders parts 0 .. count - 1 of the picture of settings in dir under their
// default names; returns the names.
QStringList RenderParts(const QString& dir, const QStringList& settings, int count) {
    // The names are worked out here rather than read from the directory, so the existence check
    // below also tests the tool's default naming.
    QStringList names;
    for (int k = 0; k < count; ++k) {
        const RunResult r = RunTool(QStringList{"-q", "--part", QStringLiteral("%1/%2").arg(k).arg(count)} + settings, dir);
        // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
        // this function has one to return. A failed part is reported and the loop goes on.
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        // The width of the largest index, two at least: 16 parts end at 15 and give part-03-of-16,
        // 101 parts end at 100 and give part-007-of-101.
        const int digits = std::max(2, int(QString::number(count - 1).size()));
        names << QStringLiteral("lumbox.part-%1-of-%2.exr")
                     .arg(k, digits, 10, QLatin1Char('0'))
                     .arg(count, digits, 10, QLatin1Char('0'));
        EXPECT_TRUE(QFileInfo::exists(QDir(dir).filePath(names.back()))) << names.back().toStdString();
    }
    return names;
}

// One run's file of settings, by name.
QByteArray OneRun(const QString& dir, const QStringList& settings, const QString& name) {
    // settings come last and may hold further options, such as a compression or --crop. A file
    // already at name is replaced, so callers can reuse a name between runs.
    const RunResult r = RunTool(QStringList{"-q", "-o", name} + settings, dir);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    return ReadAll(QDir(dir).filePath(name));
}

// The merge of parts into name, and its file.
QByteArray Merged(const QString& dir, const QStringList& parts, const QString& name) {
    // No render settings are passed, since the merge takes them from the part files and refuses
    // them as options. The list may begin with compression options, which then stand before the
    // file names.
    const RunResult r = RunTool(QStringList{"-q", "--merge", "-o", name} + parts, dir);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    return ReadAll(QDir(dir).filePath(name));
}

// Renders the whole picture once per format and compares it with a merge of the same parts. The
// parts are not rendered again, so one set has to serve all three formats. The files one.* and
// merged.* in dir are overwritten.
void ExpectMergesToOneRun(const QString& dir, const QStringList& settings, const QStringList& parts) {
    for (const char* format : {"png", "ppm", "exr"}) {
        SCOPED_TRACE(format);
        const QByteArray one = OneRun(dir, settings, QStringLiteral("one.") + format);
        // Without this, two failed runs could both give empty bytes and compare as equal.
        ASSERT_FALSE(one.isEmpty());
        EXPECT_TRUE(Merged(dir, parts, QStringLiteral("merged.") + format) == one) << "merged bytes differ";
    }
}

// The part counts run from a single part to 64 of the 70 tiles. The last case has 3 x 2 tiles in 6
// parts, so one tile to a part, with a camera of its own.
TEST(Parts, MergeToTheBytesOfOneRunInEveryFormat) {
    const struct {
        QStringList settings;
        int parts;
    } cases[] = {
        // 300 x 200 is 10 x 7 tiles, the last column and row of them short.
        {{"--size", "300x200", "--samples", "3"}, 1},
        {{"--size", "300x200", "--samples", "3"}, 2},
        {{"--size", "300x200", "--samples", "3"}, 3},
        {{"--size", "300x200", "--samples", "3"}, 16},
        {{"--size", "300x200", "--samples", "3"}, 64},
        {{"--size", "100x70", "--samples", "2", "--scale", "3"}, 5},
        {{"--size", "96x64", "--eye", "100,300,-600", "--up", "0.1,1,0", "--fov", "60", "--threads", "3"}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.settings.join(' ') + QStringLiteral(", %1 parts").arg(c.parts)).toStdString());
        const QTemporaryDir dir;
        // A fresh directory for each case, because the default part names depend on the index and
        // count alone, and not on the settings.
        const QStringList parts = RenderParts(dir.path(), c.settings, c.parts);
        ExpectMergesToOneRun(dir.path(), c.settings, parts);
    }
}

// The merge and a crop compress as asked, as one run does: each PNG level
// and EXR compression gives other bytes, and those of one run.
TEST(Parts, MergeAndCropWriteTheCompressionAsked) {
    const QTemporaryDir dir;
    const QStringList settings{"--size", "300x200", "--samples", "3"};
    // One set of parts, rendered without a compression option, serves all cases: the compression
    // asked for at the merge is what decides the output's bytes.
    const QStringList parts = RenderParts(dir.path(), settings, 3);
    const struct {
        const char* file;
        QStringList compression;
    } cases[] = {{"png", {"--png-compression", "fast"}},
                 {"png", {"--png-compression", "best"}},
                 {"exr", {"--exr-compression", "piz"}},
                 {"exr", {"--exr-compression", "none"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compression.join(" ").toStdString());
        const QString ext = QString(".") + c.file;
        const QByteArray plain = OneRun(dir.path(), settings, "plain" + ext);
        const QByteArray one = OneRun(dir.path(), settings + c.compression, "one" + ext);
        // Shows first that the option has an effect on this picture. If the plain and the
        // compressed file were the same, the comparison below would hold even for a merge that
        // ignored the option.
        EXPECT_FALSE(one == plain) << "the compression changes nothing here, so this shows nothing";
        // The options go in front of the part names in the list that Merged appends to its command
        // line.
        EXPECT_TRUE(Merged(dir.path(), c.compression + parts, "merged" + ext) == one) << "merged bytes differ";
        if (std::strcmp(c.file, "png") != 0) continue;  // a crop to EXR is a part file
        // A crop of the full rectangle has the pixels of the whole picture, so its PNG can be
        // compared byte for byte with one run's.
        const QStringList whole_crop{"--crop", "0,0,300,200"};
        EXPECT_TRUE(OneRun(dir.path(), settings + c.compression + whole_crop, "crop" + ext) == one)
            << "crop bytes differ";
    }
}

// Renders with no settings at all, so the parts are of the default picture. The frozen hash ties
// the result to a fixed value; comparing with a fresh run alone would miss a change that hit both
// alike.
TEST(Parts, SixteenPartsOfTheRoomGiveTheFrozenPicture) {
    const QTemporaryDir dir;
    const QStringList parts = RenderParts(dir.path(), {}, 16);
    // No -o is given, so the picture goes to lumbox.png, which is read back below.
    const RunResult r = RunTool(QStringList{"-q", "--sha256", "--merge"} + parts, dir.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The whole of standard output is compared, so with -q the hash line must be the one thing
    // printed. The macro is a string literal, joined to its neighbours at compile time.
    EXPECT_EQ(r.out, QByteArray("frame buffer sha256 " LUMBOX_PICTURE_SHA256 "\n"));
    EXPECT_TRUE(ReadAll(QDir(dir.path()).filePath("lumbox.png")) == OneRun(dir.path(), {}, "one.png"));
}

// Crops need not keep to tile boundaries to merge. The five of the first case add up to 1 + 298 +
// 200 + 59202 + 299 = 60000 pixels, which is 300 x 200. In the second, part 0/3 ends at x = 96,
// where the crops begin.
TEST(Parts, CropsAtTheEdgesMergeAndMixWithParts) {
    const QStringList settings{"--size", "300x200", "--samples", "3"};
    const struct {
        const char* what;
        QStringList crops;  // each to a part file
        QStringList parts;  // --part K/N, rendered as well
    } cases[] = {
        {"a pixel, the rest of the top row, the last column, the middle, the last row",
         {"0,0,1,1", "1,0,299,1", "299,0,300,200", "0,1,299,199", "0,199,299,200"},
         {}},
        {"the left part, and the right one in crops", {"96,0,300,100", "96,100,300,200"}, {"0/3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QTemporaryDir dir;
        QStringList files;
        for (const QString& crop : c.crops) {
            // The list's size is read before the name is added, so the names count up from 0. The
            // loop below goes on from there: two crops and a part become crop-0, crop-1 and
            // part-2.
            files << QStringLiteral("crop-%1.exr").arg(files.size());
            // The .exr name is what makes the crop a part file, which the merge accepts. To
            // another format a crop is an ordinary picture.
            const RunResult r = RunTool(QStringList{"-q", "--crop", crop, "-o", files.back()} + settings, dir.path());
            ASSERT_EQ(r.code, 0) << r.err.toStdString();
        }
        for (const QString& part : c.parts) {
            files << QStringLiteral("part-%1.exr").arg(files.size());
            const RunResult r = RunTool(QStringList{"-q", "--part", part, "-o", files.back()} + settings, dir.path());
            ASSERT_EQ(r.code, 0) << r.err.toStdString();
        }
        ExpectMergesToOneRun(dir.path(), settings, files);
    }
}

// Crop coordinates are given in pixels before scaling, so the same crop at scale 2 is twice as
// wide and high in the file.
TEST(Parts, CropToPpmIsThatRectangleOfTheWholePicture) {
    const struct {
        const char* crop;
        int scale;
    } cases[] = {{"0,0,1,1", 1},       {"299,199,300,200", 1}, {"0,199,300,200", 1},
                 {"299,0,300,200", 1}, {"13,7,190,133", 1},    {"13,7,190,133", 2}};
    const QTemporaryDir dir;
    const int width = 300, height = 200;
    for (const int scale : {1, 2}) {
        const QStringList settings{"--size", "300x200", "--samples", "3", "--scale", QString::number(scale)};
        // Rendered once per scale and shared by that scale's crops; cases of the other scale are
        // passed over below.
        const QByteArray whole = PpmPixels(OneRun(dir.path(), settings, "whole.ppm"), width * scale, height * scale);
        ASSERT_FALSE(whole.isEmpty());
        for (const auto& c : cases) {
            if (c.scale != scale) continue;
            SCOPED_TRACE(testing::Message() << c.crop << " at scale " << scale);
            const QStringList v = QString(c.crop).split(',');
            const int x0 = v[0].toInt(), y0 = v[1].toInt(), x1 = v[2].toInt(), y1 = v[3].toInt();
            // The size the file must have: 13,7,190,133 at scale 2 is 177 x 2 = 354 by 126 x 2 =
            // 252 pixels.
            const int w = (x1 - x0) * scale, h = (y1 - y0) * scale;
            const QByteArray crop =
                PpmPixels(OneRun(dir.path(), settings + QStringList{"--crop", c.crop}, "crop.ppm"), w, h);
            // The casts keep this product and the offsets below in qsizetype rather than int.
            ASSERT_EQ(crop.size(), qsizetype(w) * h * 3);
            QByteArray want;
            // Cuts the rectangle out of the whole picture row by row, at three bytes a pixel. At
            // scale 2 the crop from 13,7 starts in row 14 at column 26, so at byte (14 * 600 + 26)
            // * 3 = 25278.
            for (int y = y0 * scale; y < y1 * scale; ++y)
                want += whole.mid((qsizetype(y) * width * scale + x0 * scale) * 3, qsizetype(w) * 3);
            EXPECT_TRUE(crop == want);
        }
    }
}

// The merge holds the picture and a band of one part, never all the parts:
// its peak stays within one run's, which holds the picture too, one part and
// the decoder's buffers (8 MiB, as for a stream). 16 parts of 2048 x 2048 are
// 96 MiB of floats; the picture as PPM is 12 MiB.
TEST(Parts, MergeTakesThePictureAndOnePartOfMemory) {
    // Under AddressSanitizer its quarantine would hold back what each part's
    // decoder frees, which is not the merge's memory.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":quarantine_size_mb=0").c_str(), 1);
    // The environment is changed before the tool is first started, since a child process takes its
    // copy when it starts.
    const QTemporaryDir dir;
    const QStringList parts = RenderParts(dir.path(), {"--size", "2048"}, 16);
    // The arguments are std::string here, as PeakKib takes them, and not a QStringList as for
    // RunTool.
    std::vector<std::string> merge{"-q", "--threads", "1", "--merge", "-o", "merged.ppm"};
    for (const QString& part : parts) merge.push_back(part.toStdString());
    // Both runs use one thread and write PPM, so that the number of threads and the encoder do not
    // set the two peaks apart.
    const long one_kib = PeakKib({"-q", "--threads", "1", "--size", "2048", "-o", "one.ppm"}, dir.path());
    const long merge_kib = PeakKib(merge, dir.path());
    // Peaks of zero or less are no measurement, and the bound below would then mean nothing.
    ASSERT_GT(one_kib, 0);
    ASSERT_GT(merge_kib, 0);
    // One part is 2048 x 128 pixels of six floats, 24 bytes: 6144 KiB. The bound is thus one run's
    // peak plus 14336 KiB, far below the 98304 KiB that all 16 parts take.
    const long part_kib = 2048L * 128 * 24 / 1024;
    EXPECT_LT(merge_kib, one_kib + part_kib + 8 * 1024) << "one run " << one_kib << " KiB, merge " << merge_kib << " KiB";
    // Ties the low peak to a finished merge: a run that stopped early would use little memory too.
    EXPECT_TRUE(ReadAll(QDir(dir.path()).filePath("merged.ppm")) == ReadAll(QDir(dir.path()).filePath("one.ppm")));
}

// What other programs see of a part: any OpenEXR reader places it in the
// whole picture and finds the settings.
TEST(Parts, APartFileIsAnExrOfThePartWithinThePicture) {
    const QTemporaryDir dir;
    const QStringList parts = RenderParts(dir.path(), {"--size", "96x64", "--samples", "2"}, 3);
    // Read with OpenEXR directly and not with the project's own reader, so that a mistake shared
    // by writer and reader would still show.
    Imf::InputFile in(QDir(dir.path()).filePath(parts[1]).toLocal8Bit().constData());
    const Imf::Header& h = in.header();
    EXPECT_EQ(h.displayWindow(), Imath::Box2i({0, 0}, {95, 63}));
    // OpenEXR boxes include their maximum while the tool's rectangles leave it out, so part 1 of
    // 3, which is 32,0,64,64 to the tool, is 32,0 to 63,63 here.
    EXPECT_EQ(h.dataWindow(), Imath::Box2i({32, 0}, {63, 63}));
    EXPECT_EQ(h.compression(), Imf::ZIP_COMPRESSION);
    QStringList channels;
    for (auto it = h.channels().begin(); it != h.channels().end(); ++it) {
        channels << it.name();
        EXPECT_EQ(it.channel().type, Imf::FLOAT) << it.name();
    }
    // OpenEXR iterates the channels in order of their names, by bytes, so the capitals come before
    // the lower-case names whatever order the writer used.
    EXPECT_EQ(channels, (QStringList{"B", "G", "R", "clamped.B", "clamped.G", "clamped.R"}));
    const auto* samples = h.findTypedAttribute<Imf::IntAttribute>("lumboxSamples");
    const auto* part = h.findTypedAttribute<Imf::V2iAttribute>("lumboxPart");
    const auto* scene = h.findTypedAttribute<Imf::StringAttribute>("lumboxScene");
    // A lookup gives null where the attribute is absent or of another type, so this has to stand
    // before the values are read.
    ASSERT_TRUE(samples && part && scene);
    EXPECT_EQ(samples->value(), 2);
    // The pair holds the index and the count, as in --part 1/3.
    EXPECT_EQ(part->value(), Imath::V2i(1, 3));
    EXPECT_EQ(scene->value(), "room");
    // For these the test asks for their presence and leaves type and value open.
    for (const char* name : {"lumboxVersion", "lumboxScale", "lumboxEye", "lumboxLookAt", "lumboxUp", "lumboxFov",
                             "lumboxLight", "chromaticities"})
        EXPECT_NE(h.find(name), h.end()) << name;
}

// A copy of part file from with its program version set to version.
void WithVersion(const QString& from, const QString& to, const char* version) {
    Imf::InputFile in(from.toLocal8Bit().constData());
    Imf::Header header = in.header();
    // Replaces the value already in the copied header. The other attributes stay as they were, so
    // the version is all that sets the copy apart from its source.
    header.insert("lumboxVersion", Imf::StringAttribute(version));
    const Imath::Box2i window = header.dataWindow();
    const int w = window.max.x - window.min.x + 1, h = window.max.y - window.min.y + 1;
    // Six interleaved floats a pixel, one for each channel of a part file. A file with more
    // channels would make the slices below run past the pixel, so this count must follow the part
    // format.
    std::vector<float> pixels(std::size_t(w) * h * 6);
    Imf::FrameBuffer frame;
    int c = 0;
    // Make takes the address of the window's first pixel and works out the base itself. That
    // matters because a part's window need not start at 0: part 1/3 of the 96 wide picture starts
    // at x = 32.
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it, ++c)
        frame.insert(it.name(), Imf::Slice::Make(Imf::FLOAT, pixels.data() + c, window, 6 * sizeof(float)));
    in.setFrameBuffer(frame);
    in.readPixels(window.min.y, window.max.y);
    Imf::OutputFile out(to.toLocal8Bit().constData(), header);
    out.setFrameBuffer(frame);
    // writePixels takes a number of rows, where readPixels above takes the first and last row. The
    // file is completed when out is destroyed, on return from this function.
    out.writePixels(h);
}

// Prepares one file for each kind of mistake, then gives them to the merge in turn. The two
// accepted orders at the head of the table show that the parts themselves are good, and that their
// order does not matter.
TEST(Parts, MergeRefusesWhatWouldNotBeThePicture) {
    const QTemporaryDir dir;
    const QString d = dir.path();
    const QStringList settings{"--size", "96x64", "--samples", "2"};
    // 3 x 2 tiles in three columns: 0,0,32,64 / 32,0,64,64 / 64,0,96,64.
    const QStringList p = RenderParts(d, settings, 3);
    // Makes a file under the given name. The ASSERT leaves this lambda alone, not the test.
    const auto other = [&](const char* name, const QStringList& args) {
        const RunResult r = RunTool(QStringList{"-q", "-o", name} + args, d);
        ASSERT_EQ(r.code, 0) << name << ": " << r.err.toStdString();
    };
    // This file and the next three are also part 1/3 and differ from the good set in one setting
    // each, so the message can name just that setting.
    other("samples.exr", {"--part", "1/3", "--size", "96x64", "--samples", "3"});
    other("size.exr", {"--part", "1/3", "--size", "96x65", "--samples", "2"});
    other("eye.exr", {"--part", "1/3", "--size", "96x64", "--samples", "2", "--eye", "278,273,-700"});
    other("scale.exr", {"--part", "1/3", "--size", "96x64", "--samples", "2", "--scale", "2"});
    // Columns 16 to 48 reach into both part 0 and part 1; the message expected below names the
    // first of the two.
    other("overlap.exr", {"--crop", "16,0,48,64", "--size", "96x64", "--samples", "2"});
    other("top.exr", {"--crop", "0,0,96,32", "--size", "96x64", "--samples", "2"});
    other("plain.exr", settings);
    other("picture.png", settings);
    const QByteArray middle = ReadAll(QDir(d).filePath(p[1]));
    // Both cuts keep the start of the file, so it is still known as OpenEXR and reported as
    // truncated. The empty file lacks even that and is reported as no OpenEXR file.
    ASSERT_TRUE(WriteAll(QDir(d).filePath("truncated.exr"), middle.left(middle.size() / 2)));
    ASSERT_TRUE(WriteAll(QDir(d).filePath("header-only.exr"), middle.left(300)));
    ASSERT_TRUE(WriteAll(QDir(d).filePath("empty.exr"), {}));
    ASSERT_TRUE(QDir(d).mkdir("folder.exr"));
    // A plain blocking open of a FIFO for reading waits until there is a writer, and here there is
    // none, so this case also shows that the merge does not hang.
    ASSERT_EQ(::mkfifo(QDir(d).filePath("fifo.exr").toLocal8Bit().constData(), 0600), 0);
    WithVersion(QDir(d).filePath(p[1]), QDir(d).filePath("version.exr"), "0.9");

    // Code 2 goes with files that were read but do not make the picture, code 1 with files that
    // could not be read. The first file given is the one the others are measured against: with
    // scale.exr first, the good part is reported as the odd one. Where top.exr and part 1 both
    // overlap and leave a gap, the overlap is reported.
    const struct {
        QStringList parts;
        int code;
        const char* message;  // after "lumbox-render: "
    } cases[] = {
        {{p[0], p[1], p[2]}, 0, ""},
        {{p[2], p[0], p[1]}, 0, ""},
        {{p[0], "samples.exr", p[2]}, 2,
         "samples.exr was rendered with other settings than lumbox.part-00-of-03.exr: --samples (3, not 2)"},
        {{p[0], "size.exr", p[2]}, 2,
         "size.exr was rendered with other settings than lumbox.part-00-of-03.exr: --size (96x65, not 96x64)"},
        {{p[0], "eye.exr", p[2]}, 2,
         "eye.exr was rendered with other settings than lumbox.part-00-of-03.exr: --eye (278,273,-700, not 278,273,-800)"},
        {{"scale.exr", p[0], p[2]}, 2,
         "lumbox.part-00-of-03.exr was rendered with other settings than scale.exr: --scale (1, not 2)"},
        {{p[0], "version.exr", p[2]}, 2, "version.exr was rendered by lumbox-render 0.9, and this is "},
        {{p[0], p[2]}, 2, "missing: part 1 of 3 (render it with --part 1/3)"},
        {{p[1]}, 2, "missing: parts 0, 2 of 3 (render each with --part K/3)"},
        {{p[0], p[1], p[2], "overlap.exr"}, 2, "overlap.exr overlaps lumbox.part-00-of-03.exr: both hold pixels 16,0,32,64"},
        {{p[0], p[1], p[0], p[2]}, 2, "lumbox.part-00-of-03.exr is given twice"},
        {{"top.exr"}, 2, "missing: no part covers pixels 0,32,96,64 (X0,Y0,X1,Y1, as --crop takes them)"},
        {{"top.exr", p[1]}, 2, "lumbox.part-01-of-03.exr overlaps top.exr: both hold pixels 32,0,64,32"},
        {{p[0], "truncated.exr", p[2]}, 2, "truncated.exr is truncated"},
        {{p[0], "header-only.exr", p[2]}, 2, "header-only.exr is truncated"},
        {{"plain.exr"}, 2, "plain.exr is no part file of lumbox-render: its header lacks the settings"},
        {{"picture.png"}, 2, "picture.png is not an OpenEXR file, so no part file"},
        {{"empty.exr"}, 2, "empty.exr is not an OpenEXR file, so no part file"},
        {{p[0], "gone.exr", p[2]}, 1, "cannot read gone.exr: No such file or directory"},
        {{"folder.exr"}, 1, "cannot read folder.exr: Is a directory"},
        {{"fifo.exr"}, 1, "cannot read fifo.exr: not a regular file, and a part is read by seeking in it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parts.join(' ').toStdString());
        // Removed before the listing is taken, so that a file left by an earlier accepted case
        // cannot hide one written by a refused merge.
        QFile::remove(QDir(d).filePath("out.png"));
        const QStringList before = Entries(d);
        const RunResult r = RunTool(QStringList{"-q", "--merge", "-o", "out.png"} + c.parts, d);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        if (c.code == 0) {
            EXPECT_EQ(r.err, QString());
            EXPECT_TRUE(QFileInfo::exists(QDir(d).filePath("out.png")));
            continue;
        }
        // Compared as a prefix, which lets a row stop before text that varies, such as the
        // program's own version.
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("lumbox-render: ") + c.message)) << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << "one line";
        // Covers the output itself and any other new name that a refused merge might leave in the
        // directory.
        EXPECT_EQ(Entries(d), before) << "nothing written";
    }
}

// An empty message marks a line that must be accepted, set beside refused ones to show where the
// limit lies: 33 x 1 has two tiles, so 0/2 is taken and 0/3 is not. Likewise y1 = 257 is allowed
// in a picture 512 high, while x1 = 257 is refused at a width of 256.
TEST(Parts, LinesThatAskForNoSuchPartAreRefused) {
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"--part", "64/64"}, "--part takes K/N, whole numbers with 0 <= K < N, not '64/64'"},
        {{"--part", "0/65"}, "--part 0/65: a 256 x 256 picture has 64 tiles of 32 x 32, so at most 64 parts"},
        {{"--part", "0/2", "--size", "33x1"}, ""},
        {{"--part", "0/3", "--size", "33x1"}, "--part 0/3: a 33 x 1 picture has 2 tiles"},
        {{"--part", "1/2", "-o", "a.png"}, "--part writes an OpenEXR part file, but 'a.png' names PNG"},
        {{"--part", "1/2", "--format", "ppm"}, "--part writes an OpenEXR part file, not ppm"},
        {{"--part", "1/2", "--crop", "0,0,1,1"}, "--part and --crop each choose the pixels; give one"},
        {{"--part", "1/2", "--sha256"}, "--sha256 is for pictures"},
        {{"--part", "1/2", "--png-compression", "fast"}, "--png-compression is for PNG, and the picture is EXR"},
        {{"--part", "1/2", "--exr-compression", "piz"}, "--exr-compression is not for --part"},
        {{"--crop", "0,0,2,2", "-o", "c.exr", "--exr-compression", "rle"}, "--exr-compression is not for --crop to EXR"},
        {{"--merge", "--png-compression", "best", "-o", "m.ppm", "a.exr"}, "--png-compression is for PNG"},
        {{"--crop", "0,0,0,1"}, "--crop 0,0,0,1 is not a rectangle of pixels within the 256 x 256 picture"},
        {{"--crop", "5,5,4,6"}, "--crop 5,5,4,6 is not a rectangle"},
        {{"--crop", "0,0,257,1"}, "--crop 0,0,257,1 is not a rectangle"},
        {{"--crop", "0,0,1,1", "--size", "10x20", "--scale", "2"}, ""},
        {{"--crop", "0,0,1,257", "--size", "256x512"}, ""},
        {{"--crop", "0,0,1"}, "--crop takes X0,Y0,X1,Y1, four whole numbers, not '0,0,1'"},
        {{"--skip-existing"}, "--skip-existing is for part files: give --part, or --crop to EXR"},
        {{"--skip-existing", "--crop", "0,0,1,1"}, "--skip-existing is for part files"},
        {{"--skip-existing", "--part", "0/2", "-o", "-"}, "--skip-existing needs a file to look at"},
        {{"--merge"}, "--merge needs the part files"},
        {{"--merge", "--samples", "4", "a.exr"}, "--merge takes the settings from its parts; leave out --samples"},
        {{"--merge", "--part", "0/2", "a.exr"}, "--merge takes the settings from its parts; leave out --part"},
        {{"--merge", "--scene", "x.obj", "a.exr"}, "--merge takes the settings from its parts; leave out --scene"},
        {{"a.exr"}, "unexpected argument 'a.exr'; the output file follows -o, and part files follow --merge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // A new directory for each line, so that it must still be empty after a refusal.
        const QTemporaryDir dir;
        const RunResult r = RunTool(QStringList{"-q"} + c.args, dir.path());
        if (!*c.message) {
            EXPECT_EQ(r.code, 0) << r.err.toStdString();
            continue;
        }
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("lumbox-render: ") + c.message)) << r.err.toStdString();
        EXPECT_TRUE(Entries(dir.path()).isEmpty());
    }
}

// The inode number, or 0 if the file cannot be examined. Two equal numbers before and after a run
// show that the name still leads to the same file.
ino_t Inode(const QString& path) {
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_ino : 0;
}

// Each case first puts a file at the name, then asks for part 1/3 with --skip-existing. Just the
// same part with the same settings, whole, may be kept. The crop 32,0,64,64 has that part's very
// pixels and is still replaced, so the rectangle alone does not make a match.
TEST(Parts, SkipExistingLeavesOnlyTheSamePartWhole) {
    const QStringList settings{"--size", "96x64", "--samples", "2"};
    const struct {
        const char* what;
        QStringList made;  // what first lies at the name, made by the tool
        int cut;           // bytes cut off its end
        bool skipped;
    } cases[] = {
        {"the same part, whole", {"--part", "1/3"}, 0, true},
        {"the same part, cut short", {"--part", "1/3"}, 1000, false},
        {"another part", {"--part", "2/3"}, 0, false},
        {"the same pixels as a crop", {"--crop", "32,0,64,64"}, 0, false},
        {"the part of other settings", {"--part", "1/3", "--samples", "3"}, 0, false},
        {"a picture", {"--format", "exr"}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QTemporaryDir dir;
        const QString name = QDir(dir.path()).filePath("p.exr");
        QStringList made = QStringList{"-q", "-o", "p.exr"} + settings + c.made;
        // The case with other samples is spelled out without settings, so that --samples does not
        // appear twice on the line.
        if (c.made.contains("--samples")) made = QStringList{"-q", "-o", "p.exr", "--size", "96x64"} + c.made;
        ASSERT_EQ(RunTool(made, dir.path()).code, 0);
        if (c.cut) {
            const QByteArray bytes = ReadAll(name);
            ASSERT_TRUE(WriteAll(name, bytes.left(bytes.size() - c.cut)));
        }
        const ino_t before = Inode(name);
        // Run without -q, because the report on standard output is what tells a skipped part from
        // a rendered one.
        const RunResult r = RunTool(QStringList{"--skip-existing", "--part", "1/3", "-o", "p.exr"} + settings, dir.path());
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out.contains("is already complete"), c.skipped) << r.out.toStdString();
        // Rendering the same part again would give an equal file, so comparing contents could not
        // show a skip. Writing over the file in place would keep the number and fail here too.
        EXPECT_EQ(Inode(name) == before, c.skipped) << "a replaced file is a new one";
        // Either way the name now holds the part, which merges with the others.
        const QStringList others = RenderParts(dir.path(), settings, 3);
        // The file p.exr takes the place of others[1], which was rendered with the set but is left
        // out of this merge.
        EXPECT_TRUE(Merged(dir.path(), {others[0], "p.exr", others[2]}, "m.png") == OneRun(dir.path(), settings, "one.png"));
    }
}

// The order matters: part 1 is finished first, part 0 is killed while it renders, the merge is
// tried on what is left, and then both parts are asked for again.
TEST(Parts, APartKilledWhileRenderingLeavesNothingAndARerunCompletesTheSet) {
    const QTemporaryDir dir;
    const QString d = dir.path();
    const QStringList settings{"--size", "1024", "--samples", "16"};
    ASSERT_EQ(RunTool(QStringList{"-q", "--part", "1/2"} + settings, d).code, 0);
    QProcess p;
    // Far more work on two threads than the steps from seeing it begin to the signal.
    StartTool(p, QStringList{"-q", "--part", "0/2", "--threads", "2"} + settings, d);
    ASSERT_TRUE(p.waitForStarted());
    // A signal sent before the rendering began would prove nothing about a part that is half done.
    ASSERT_TRUE(WaitUntilRendering(p.processId())) << "lumbox-render never began";
    ::kill(pid_t(p.processId()), SIGKILL);
    ASSERT_TRUE(p.waitForFinished(60000));
    // SIGKILL cannot be caught, so the tool has no chance to clean up. That the directory holds
    // part 1 alone must therefore come from how the file is written.
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(Entries(d), QStringList{"lumbox.part-01-of-02.exr"}) << "the killed part left a file";

    // Naming the absent file is a failed read, code 1; leaving it out is an incomplete set, code
    // 2, and the message then says which part to render.
    const RunResult refused = RunTool({"-q", "--merge", "lumbox.part-00-of-02.exr", "lumbox.part-01-of-02.exr"}, d);
    EXPECT_EQ(refused.code, 1) << refused.err.toStdString();
    const RunResult missing = RunTool({"-q", "--merge", "lumbox.part-01-of-02.exr"}, d);
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(missing.err.startsWith("lumbox-render: missing: part 0 of 2")) << missing.err.toStdString();

    // The farm reruns every part: only the missing one is rendered.
    for (const char* part : {"0/2", "1/2"}) {
        const RunResult r = RunTool(QStringList{"--skip-existing", "--part", part} + settings, d);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        // Part 0 must be rendered and part 1 skipped, so the phrase has to appear for 1/2 and be
        // absent for 0/2.
        EXPECT_EQ(r.out.contains("already complete"), QByteArray(part) == "1/2") << r.out.toStdString();
    }
    EXPECT_TRUE(Merged(d, {"lumbox.part-00-of-02.exr", "lumbox.part-01-of-02.exr"}, "m.png") ==
                OneRun(d, settings, "one.png"));
}

// A scene file in parts: the merge is one run's picture, a part of the same
// content loaded from another path belongs, another content or light does not.
TEST(Parts, PartsOfASceneFileMergeAndTheSceneIsCheckedByContent) {
    // Covers what a scene file adds to the match between parts: the path may differ, the content
    // and the light may not.
    const QTemporaryDir dir;
    const QString d = dir.path();
    // A square floor of four vertices and an upright triangle on the last three, whose top vertex
    // is the one moved below.
    const QByteArray obj = "v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\nv -0.5 0 0\nv 0.5 0 0\nv 0 1 0\n"
                           "f 1 2 3 4\nf 5 6 7\n";
    ASSERT_TRUE(WriteAll(QDir(d).filePath("a.obj"), obj));
    ASSERT_TRUE(QDir(d).mkdir("elsewhere"));
    ASSERT_TRUE(WriteAll(QDir(d).filePath("elsewhere/b.obj"), obj));
    // A copy with its own contents: the replacement leaves obj as it was.
    QByteArray moved = obj;
    moved.replace("v 0 1 0", "v 0 1.25 0");
    ASSERT_TRUE(WriteAll(QDir(d).filePath("moved.obj"), moved));

    // The camera and light given, so that the moved vertex changes neither.
    const QStringList camera{"--size", "120x90", "--samples", "2", "--eye", "0,1,4", "--look-at", "0,0.3,0"};
    // The light is kept out of camera so that part1 below can give another one without naming
    // --light twice.
    const QStringList settings = QStringList{"--scene", "a.obj", "--light", "2,3,4"} + camera;
    const QStringList parts = RenderParts(d, settings, 4);
    ExpectMergesToOneRun(d, settings, parts);

    // Renders part 1 of 4 with the shared camera; the caller supplies the scene and light, so
    // these are all that can differ from parts[1].
    const auto part1 = [&](const QStringList& scene, const char* name) {
        const RunResult r =
            RunTool(QStringList{"-q", "--part", "1/4", "-o", name} + camera + scene, d);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
    };
    part1({"--scene", "elsewhere/b.obj", "--light", "2,3,4"}, "same.exr");
    // Same camera and light as the good set, so the refusal can come from the scene's content
    // alone.
    part1({"--scene", "moved.obj", "--light", "2,3,4"}, "moved.exr");
    part1({"--scene", "a.obj", "--light", "0,9,9"}, "light.exr");
    const QByteArray one = OneRun(d, settings, "one.png");
    // Here same.exr replaces parts[1], though it was loaded from another directory and file name.
    EXPECT_TRUE(Merged(d, {parts[0], "same.exr", parts[2], parts[3]}, "m.png") == one);
    // The first message stops before the digits of the hash, which the test does not fix; the
    // prefix comparison below allows that.
    const struct {
        const char* part;
        const char* message;
    } refused[] = {
        {"moved.exr", "moved.exr was rendered with other settings than lumbox.part-00-of-04.exr: the scene (moved.obj, sha256 "},
        {"light.exr", "light.exr was rendered with other settings than lumbox.part-00-of-04.exr: --light (0,9,9, not 2,3,4)"},
    };
    for (const auto& c : refused) {
        // parts[0] comes first, which makes it the file the message compares with.
        const RunResult r = RunTool({"-q", "--merge", parts[0], c.part, parts[2], parts[3]}, d);
        EXPECT_EQ(r.code, 2) << c.part;
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("lumbox-render: ") + c.message)) << r.err.toStdString();
    }
}

}  // namespace
