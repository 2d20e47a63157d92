// The PNG encoder in this process: files read back by libpng, the same bytes
// on every thread count, whether the bands are encoded during the render or
// after it, and about as small as libpng's own defaults make them.
#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cli/byte_sink.h"
#include "cli/image_encoding.h"
#include "cli/picture_render.h"
#include "cli/png_encoder.h"
#include "scene/builtin_scene.h"

namespace {

using namespace lumbox;
using namespace lumbox::cli;

const std::atomic<bool> kNever{false};

// What a sink wrote, read back from the memory file behind it.
std::vector<std::uint8_t> Contents(int fd) {
    std::vector<std::uint8_t> bytes(std::size_t(::lseek(fd, 0, SEEK_END)));
    if (::pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) bytes.clear();
    return bytes;
}

// The file WriteImage makes of image on threads threads; encoded, if given,
// holds bands already encoded.
std::vector<std::uint8_t> Encode(const OutputImage& image, int threads, PngEncoder* encoded = nullptr) {
    const int fd = ::memfd_create("png", MFD_CLOEXEC);
    ByteSink sink(fd, kNever);
    const bool ok = WriteImage(image, sink, true, threads, {}, encoded);
    EXPECT_TRUE(ok) << sink.Reason();
    std::vector<std::uint8_t> bytes = ok ? Contents(fd) : std::vector<std::uint8_t>();
    ::close(fd);
    return bytes;
}

// libpng's reading of a PNG file as 8-bit RGB; empty when it refuses it.
std::vector<std::uint8_t> Decode(const std::vector<std::uint8_t>& file, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
    EXPECT_EQ(int(image.width), width);
    EXPECT_EQ(int(image.height), height);
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        ADD_FAILURE() << image.message;
        return {};
    }
    return pixels;
}

// Flat runs, steps and noise, so that deflate finds matches across the
// bands' boundaries and the filters see every kind of difference.
void Fill(OutputImage& image) {
    std::uint32_t state = 12345;
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = image.ByteRow(y);
        for (std::size_t i = 0; i < image.RowChannels(); ++i) {
            state = state * 1664525u + 1013904223u;
            const int x = int(i / 3);
            const bool noisy = (x / 37 + y / 23) % 3 == 0;
            row[i] = noisy ? std::uint8_t(state >> 24) : std::uint8_t((x / 5 + y / 7) * 11 + int(i % 3) * 80);
        }
    }
}

std::vector<std::uint8_t> Pixels(const OutputImage& image) {
    return {image.bytes.data(), image.bytes.data() + image.bytes.size()};
}

// Sizes around the bands (about 256 KiB of rows each, the last 256 KiB of
// the picture in bands of about 32 KiB): one pixel, one row, one column, a
// picture of exactly the last 256 KiB, one a row more (a band of one row
// before the small ones), one with a short band before the small ones,
// several bands, and rows so wide that a band holds six of them, a small band
// one, and the dictionary less than one. At 600 pixels a row is 1801 bytes:
// 146 rows a band, 19 a small one.
TEST(PngEncoderTest, EveryThreadCountWritesTheSameFileThatReadsBackAsThePixels) {
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {5, 1}, {1, 300}, {257, 340}, {600, 146}, {600, 147}, {600, 2 * 146 + 1},
                 {600, 1200}, {16384, 14}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        OutputImage image;
        ASSERT_TRUE(image.Allocate(Format::kPng, size.width, size.height));
        Fill(image);
        const std::vector<std::uint8_t> one = Encode(image, 1);
        EXPECT_EQ(Decode(one, size.width, size.height), Pixels(image));
        for (const int threads : {2, 7}) {
            SCOPED_TRACE(threads);
            EXPECT_EQ(Encode(image, threads), one);
        }
    }
}

// Bands taken between tiles while the picture renders make the file that
// encoding the finished picture makes, on any thread count and scale.
TEST(PngEncoderTest, BandsEncodedDuringTheRenderMakeTheSameFile) {
    const Scene room = BuiltinScene();
    ProgressBar quiet(-1, false, {});
    for (const int scale : {1, 3}) {
        const PictureSettings after{333, 1000, 1, 4, scale};
        OutputImage image;
        ASSERT_TRUE(image.Allocate(Format::kPng, after.width * scale, after.height * scale));
        ASSERT_TRUE(RenderPicture(room, after, image, kNever, quiet));
        const std::vector<std::uint8_t> reference = Encode(image, 4);
        const std::vector<std::uint8_t> pixels = Pixels(image);
        for (const int threads : {1, 2, 7}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, scale " + std::to_string(scale));
            PictureSettings during = after;
            during.threads = threads;
            OutputImage again;
            ASSERT_TRUE(again.Allocate(Format::kPng, image.width, image.height));
            PngEncoder encoder(again);
            ASSERT_TRUE(encoder.Prepare(threads));
            const auto encode = [&encoder](int rows, int thread) { encoder.EncodeReady(rows, thread); };
            ASSERT_TRUE(RenderPicture(room, during, again, kNever, quiet, nullptr, encode));
            EXPECT_EQ(Pixels(again), pixels);
            EXPECT_EQ(Encode(again, threads, &encoder), reference);
        }
    }
}

// Bands written into the file while the picture renders, before Write, make
// the same file on any thread count; a write that fails on the way fails
// Write with the system's reason.
TEST(PngEncoderTest, BandsWrittenWhileTheyAreEncodedMakeTheSameFile) {
    const Scene room = BuiltinScene();
    ProgressBar quiet(-1, false, {});
    const PictureSettings after{333, 1000, 1, 4, 1};  // four bands
    OutputImage image;
    ASSERT_TRUE(image.Allocate(Format::kPng, after.width, after.height));
    ASSERT_TRUE(RenderPicture(room, after, image, kNever, quiet));
    const std::vector<std::uint8_t> reference = Encode(image, 4);
    for (const bool fails : {false, true}) {
        for (const int threads : {1, 2, 7}) {
            SCOPED_TRACE(std::to_string(threads) + (fails ? " threads, failing" : " threads"));
            PictureSettings during = after;
            during.threads = threads;
            OutputImage again;
            ASSERT_TRUE(again.Allocate(Format::kPng, image.width, image.height));
            const int fd = fails ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : ::memfd_create("png", MFD_CLOEXEC);
            ASSERT_GE(fd, 0);
            ByteSink sink(fd, kNever);
            PngEncoder encoder(again);
            ASSERT_TRUE(encoder.Prepare(threads));
            encoder.WriteWhileEncoding(sink);
            const auto encode = [&encoder](int rows, int thread) { encoder.EncodeReady(rows, thread); };
            ASSERT_TRUE(RenderPicture(room, during, again, kNever, quiet, nullptr, encode));
            EXPECT_EQ(sink.Failed(), fails);
            if (!fails) {
                EXPECT_GT(::lseek(fd, 0, SEEK_END), 0) << "nothing written while encoding";
            }
            const bool ok = WriteImage(again, sink, true, threads, {}, &encoder);
            EXPECT_EQ(ok, !fails);
            if (fails) {
                EXPECT_NE(sink.Reason().find(std::strerror(EBADF)), std::string::npos) << sink.Reason();
            } else {
                EXPECT_EQ(Contents(fd), reference);
            }
            ::close(fd);
        }
    }
}

// libpng with its defaults (every filter tried per row, zlib level 6), as the
// PNG files were written before they were deflated in bands.
std::size_t LibpngDefaultSize(const OutputImage& image) {
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = png_uint_32(image.width);
    out.height = png_uint_32(image.height);
    out.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(out, size, 0, image.bytes.data(), 0, nullptr)) return 0;
    return std::size_t(size);
}

// The room's picture at two sizes and sample counts stays within a tenth of
// what libpng's defaults give.
TEST(PngEncoderTest, FileIsAtMostATenthLargerThanLibpngDefaults) {
    const Scene room = BuiltinScene();
    ProgressBar quiet(-1, false, {});
    for (const PictureSettings& s : {PictureSettings{1024, 1024, 4, 8, 1}, PictureSettings{1536, 864, 1, 8, 1}}) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + " x " + std::to_string(s.samples));
        OutputImage image;
        ASSERT_TRUE(image.Allocate(Format::kPng, s.width, s.height));
        ASSERT_TRUE(RenderPicture(room, s, image, kNever, quiet));
        const std::size_t theirs = LibpngDefaultSize(image);
        ASSERT_GT(theirs, 0u);
        EXPECT_LE(double(Encode(image, 8).size()), 1.10 * double(theirs)) << "libpng: " << theirs;
    }
}

}  // namespace
