/*
 * Writes a part's two pixel layers and its settings as an OpenEXR file, and reads them back.
 * Writing goes through OpenEXR's C interface and the chunk encoder, reading through Imf::InputFile
 * on a stream that remembers why a read failed. OpenPartExr checks the file type, the header and
 * completeness in that order before it hands out a PartExrFile; ReadPartExrRows then needs that
 * open file, and ClosePartExr ends it. The attribute names and the channel table tie the two
 * directions together.
 */
#include "cli/part_exr.h"

#include <ImfChannelList.h>
#include <ImfChromaticities.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfIntAttribute.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfVecAttribute.h>
#include <ImfVersion.h>
#include <Iex.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "cli/exr_chunks.h"
#include "cli/exr_encoding.h"
#include "cli/exr_stream.h"

namespace lumbox::cli {
namespace {

// PartAttributes writes under these names and SettingsOf looks them up, so renaming one makes
// parts written earlier unreadable, or loses the value where it is optional (kSceneFile, kPart).
constexpr const char* kVersion = "lumboxVersion";
constexpr const char* kSamples = "lumboxSamples";
constexpr const char* kScale = "lumboxScale";
constexpr const char* kEye = "lumboxEye";
constexpr const char* kLookAt = "lumboxLookAt";
constexpr const char* kUp = "lumboxUp";
constexpr const char* kFov = "lumboxFov";
constexpr const char* kScene = "lumboxScene";
constexpr const char* kSceneFile = "lumboxSceneFile";
constexpr const char* kLight = "lumboxLight";
constexpr const char* kPart = "lumboxPart";  // K, N

// The channels and where each comes from: the radiance as R, G, B, so that
// any EXR viewer shows the part, and the clamped means in a layer of their own.
struct ChannelOf {
    const char* name;
    bool clamped;
    // Offset of the channel within an interleaved r, g, b triple.
    int channel;
};
constexpr ChannelOf kChannels[] = {{"R", false, 0},         {"G", false, 1},         {"B", false, 2},
                                   {"clamped.R", true, 0}, {"clamped.G", true, 1}, {"clamped.B", true, 2}};

Vector3 Vec(const Imath::V3f& v) { return {v.x, v.y, v.z}; }

// ZIP, not PIZ: the clamped layer is mostly runs of 1.0, which ZIP takes to
// about half PIZ's size, and it is also the faster of the two to read back.
constexpr ExrCodec kPartCodec{ExrCodec::Method::kZip, 1, true};

exr_attr_v3f_t V3c(const Vector3& v) {
    exr_attr_v3f_t out;
    out.arr[0] = v.x, out.arr[1] = v.y, out.arr[2] = v.z;
    return out;
}

// The header beyond its windows and channels: sRGB's primaries and white, and the settings.
exr_result_t PartAttributes(exr_context_t c, int part, const PartSettings& s) {
    // Default-constructed, this holds the Rec. 709 primaries and the D65 white point, which sRGB
    // shares.
    const Imf::Chromaticities srgb;
    const exr_attr_chromaticities_t chromaticities{srgb.red.x,  srgb.red.y,   srgb.green.x, srgb.green.y,
                                                   srgb.blue.x, srgb.blue.y, srgb.white.x, srgb.white.y};
    const exr_attr_v3f_t eye = V3c(s.eye), look_at = V3c(s.lookAt), up = V3c(s.up), light = V3c(s.light);
    // Each setter runs only while r is still zero, so the first failure is the one returned.
    exr_result_t r = exr_attr_set_chromaticities(c, part, "chromaticities", &chromaticities);
    if (!r) r = exr_attr_set_string(c, part, kVersion, s.version.c_str());
    if (!r) r = exr_attr_set_int(c, part, kSamples, s.samples);
    if (!r) r = exr_attr_set_int(c, part, kScale, s.scale);
    if (!r) r = exr_attr_set_v3f(c, part, kEye, &eye);
    if (!r) r = exr_attr_set_v3f(c, part, kLookAt, &look_at);
    if (!r) r = exr_attr_set_v3f(c, part, kUp, &up);
    if (!r) r = exr_attr_set_float(c, part, kFov, s.fovDegrees);
    if (!r) r = exr_attr_set_string(c, part, kScene, s.scene.c_str());
    // SettingsOf does not require this one, so a part without a file name still reads back.
    if (!r && !s.sceneFile.empty()) r = exr_attr_set_string(c, part, kSceneFile, s.sceneFile.c_str());
    if (!r) r = exr_attr_set_v3f(c, part, kLight, &light);
    if (!r && s.part) {
        exr_attr_v2i_t index;
        index.arr[0] = s.part->index, index.arr[1] = s.part->count;
        r = exr_attr_set_v2i(c, part, kPart, &index);
    }
    return r;
}

// The settings a header carries; false with why when it carries none or
// some out of range.
bool SettingsOf(const Imf::Header& h, PartSettings& s, std::string* reason) {
    // findTypedAttribute gives null for an attribute of another type as well as for a missing one,
    // so both count as lacking.
    const auto* version = h.findTypedAttribute<Imf::StringAttribute>(kVersion);
    const auto* samples = h.findTypedAttribute<Imf::IntAttribute>(kSamples);
    const auto* scale = h.findTypedAttribute<Imf::IntAttribute>(kScale);
    const auto* eye = h.findTypedAttribute<Imf::V3fAttribute>(kEye);
    const auto* look_at = h.findTypedAttribute<Imf::V3fAttribute>(kLookAt);
    const auto* up = h.findTypedAttribute<Imf::V3fAttribute>(kUp);
    const auto* fov = h.findTypedAttribute<Imf::FloatAttribute>(kFov);
    const auto* scene = h.findTypedAttribute<Imf::StringAttribute>(kScene);
    const auto* light = h.findTypedAttribute<Imf::V3fAttribute>(kLight);
    if (!version || !samples || !scale || !eye || !look_at || !up || !fov || !scene || !light) {
        *reason = "is no part file of lumbox-render: its header lacks the settings";
        return false;
    }
    // OpenEXR would convert half channels to float without a word, and a subsampled channel would
    // not fill every pixel, so both are refused here. Extra channels do no harm and are not looked
    // at.
    for (const ChannelOf& c : kChannels) {
        const Imf::Channel* channel = h.channels().findChannel(c.name);
        if (!channel || channel->type != Imf::FLOAT || channel->xSampling != 1 || channel->ySampling != 1) {
            *reason = std::string("is no part file of lumbox-render: it has no float channel ") + c.name;
            return false;
        }
    }
    const Imath::Box2i& display = h.displayWindow();
    const Imath::Box2i& data = h.dataWindow();
    s.version = version->value();
    // EXR windows include their last pixel, while sizes and TileRect ends are exclusive: a display
    // window ending at 1919 is 1920 wide.
    s.width = display.max.x + 1;
    s.height = display.max.y + 1;
    s.samples = samples->value();
    s.scale = scale->value();
    s.eye = Vec(eye->value());
    s.lookAt = Vec(look_at->value());
    s.up = Vec(up->value());
    s.fovDegrees = fov->value();
    s.scene = scene->value();
    if (const auto* file = h.findTypedAttribute<Imf::StringAttribute>(kSceneFile)) s.sceneFile = file->value();
    s.light = Vec(light->value());
    s.rect = {data.min.x, data.min.y, data.max.x + 1, data.max.y + 1};
    if (const auto* part = h.findTypedAttribute<Imf::V2iAttribute>(kPart)) s.part = PartIndex{part->value().x, part->value().y};
    // The larger side is multiplied by the scale as long long, since 1073741824 * 16 would
    // overflow an int. The rectangle must be non-empty and inside the picture, as CoverOf demands.
    const bool in_range =
        display.min.x == 0 && display.min.y == 0 && s.width >= 1 && s.height >= 1 && s.samples >= 1 &&
        s.samples <= PictureJob::kMaxSamples && s.scale >= 1 && s.scale <= 16 &&
        (long long)std::max(s.width, s.height) * s.scale <= PictureJob::kMaxSize && s.rect.x0 >= 0 &&
        s.rect.y0 >= 0 && s.rect.x0 < s.rect.x1 && s.rect.y0 < s.rect.y1 && s.rect.x1 <= s.width &&
        s.rect.y1 <= s.height && (!s.part || (s.part->index >= 0 && s.part->index < s.part->count));
    // s is already filled in at this point, so after a false return its values must not be used.
    if (!in_range) *reason = "is damaged: its settings or windows are out of range";
    return in_range;
}

// A part file read through its descriptor, so that a failure of the system
// (kIo) is told apart from a file that ends too soon (kContent).
class FdStream : public Imf::IStream {
public:
    // Takes over fd, which the destructor closes.
    FdStream(int fd, const std::string& path) : Imf::IStream(path.c_str()), m_fd(fd) {}
    ~FdStream() override { ::close(m_fd); }
    // pread may return fewer bytes than asked, hence the loop. m_at moves only once all n bytes
    // are in, so after a failed read it still names where that read began; OpenInput relies on
    // this.
    bool read(char c[], int n) override {
        int got = 0;
        while (got < n) {
            const ssize_t r = ::pread(m_fd, c + got, std::size_t(n - got), off_t(m_at + std::uint64_t(got)));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                // Kept in the stream because FaultOf decides by it and not by the type of the
                // exception, which OpenEXR may replace with its own on the way up.
                m_error = errno;
                throw Iex::IoExc(std::strerror(m_error));
            }
            if (r == 0) {
                m_ended = true;
                throw Iex::InputExc("the file ends too soon");
            }
            got += int(r);
        }
        m_at += std::uint64_t(n);
        return true;
    }
    uint64_t tellg() override { return m_at; }
    void seekg(uint64_t pos) override { m_at = pos; }
    int Error() const { return m_error; }
    bool Ended() const { return m_ended; }

private:
    int m_fd;
    std::uint64_t m_at = 0;
    // The errno of a failed read, 0 while there was none. Neither this nor m_ended is cleared
    // again, so later faults on the stream are put down to the same cause.
    int m_error = 0;
    bool m_ended = false;
};

// The stream's own account of why OpenEXR threw, where it has one.
PartFault FaultOf(const FdStream& stream, const std::exception& e, std::string* reason) {
    // A system error is asked about first: it says nothing about the contents, so it must not be
    // reported as damage.
    if (stream.Error()) {
        *reason = std::strerror(stream.Error());
        return PartFault::kIo;
    }
    *reason = stream.Ended() ? "is truncated" : std::string("is damaged: ") + e.what();
    return PartFault::kContent;
}

}  // namespace

bool WritePartFile(const PartSettings& settings, const PartPixels& pixels, ByteSink& sink, bool seekable,
                   int threads) {
    ExrLayers layers;
    layers.width = settings.width;
    layers.height = settings.height;
    // The data window comes from pixels.rect; settings.rect is not written. SettingsOf rebuilds
    // the rectangle from this window.
    layers.data = pixels.rect;
    // The layers point straight into the buffers of pixels, which must stay in place until the
    // encoding is done.
    layers.layers[0] = {"", pixels.unclamped.data()};
    layers.layers[1] = {"clamped.", pixels.clamped.data()};
    layers.count = 2;
    return EncodeExrInto(sink, seekable, [&](ByteSink& into) {
        const std::unique_ptr<ExrChunkEncoder> encoder =
            StartExrLayers(layers, kPartCodec, threads, into, [&](exr_context_t c, int part) {
                return PartAttributes(c, part, settings);
            });
        // A null encoder means the start failed, and nothing more is written. The row count is the
        // part's own, not the picture's.
        return encoder && WriteWithHelpers(*encoder, pixels.rect.y1 - pixels.rect.y0, threads, {});
    });
}

// The order of the members matters: file reads through a reference to *stream, and members are
// destroyed last to first, so the reader goes before the stream and its descriptor.
struct PartExrFile {
    std::unique_ptr<FdStream> stream;
    std::unique_ptr<Imf::InputFile> file;
};

namespace {

// Opens the OpenEXR file behind fd into part; kNone, or the fault with why.
PartFault OpenInput(PartExrFile& part, int fd, const std::string& path, std::string* reason) {
    // The stream owns fd from here on, so each return below leaves the closing to part.
    part.stream = std::make_unique<FdStream>(fd, path);
    FdStream& stream = *part.stream;
    try {
        char magic[4];
        // The magic number is read here first, so that a file of another kind gets its own message
        // and not OpenEXR's. InputFile expects to start at the beginning, hence the rewind after
        // it.
        stream.read(magic, 4);
        if (!Imf::isImfMagic(magic)) {
            *reason = "is not an OpenEXR file, so no part file";
            return PartFault::kContent;
        }
        stream.seekg(0);
        part.file = std::make_unique<Imf::InputFile>(stream);
    } catch (const std::exception& e) {
        // A file of fewer than four bytes ends during the magic read, with the position still 0. A
        // file cut off later has moved past 0 and is reported as truncated by FaultOf.
        if (stream.Ended() && stream.tellg() == 0) {
            *reason = "is not an OpenEXR file, so no part file";
            return PartFault::kContent;
        }
        return FaultOf(stream, e, reason);
    }
    return PartFault::kNone;
}

}  // namespace

PartExrFile* OpenPartExr(const std::string& path, PartSettings* settings, PartFault* fault, std::string* reason) {
    // Without blocking on a FIFO: a part is read by seeking, so only a
    // regular file (or a link to one) will do.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    // A directory is let through on purpose: it opens, but reading it fails with EISDIR, so the
    // user gets the system's own message as a kIo fault.
    if (fd < 0 || ::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
        *reason = fd < 0 ? std::strerror(errno) : "not a regular file, and a part is read by seeking in it";
        // No FdStream owns the descriptor yet, so it is closed by hand.
        if (fd >= 0) ::close(fd);
        *fault = PartFault::kIo;
        return nullptr;
    }
    auto part = std::make_unique<PartExrFile>();
    *fault = OpenInput(*part, fd, path, reason);
    if (*fault != PartFault::kNone) return nullptr;
    *fault = PartFault::kContent;
    if (!SettingsOf(part->file->header(), *settings, reason)) return nullptr;
    // This does not decode any pixels; damage inside the compressed rows shows only when they are
    // read, as PartReader::ReadAll does.
    if (!part->file->isComplete()) {
        *reason = "is truncated: not all its rows were written";
        return nullptr;
    }
    *fault = PartFault::kNone;
    // The caller owns the result and must give it to ClosePartExr.
    return part.release();
}

// Rows are counted in the whole picture, not from the top of the part: y0 and y1 must lie within
// r, which must be the file's data window, and rgb must hold all the rows asked for.
bool ReadPartExrRows(PartExrFile* part, const TileRect& r, int y0, int y1, bool clamped, float* rgb,
                     PartFault* fault, std::string* reason) {
    // Strides in bytes of the packed output: 12 for a pixel, and 768 for a row of a part 64 wide.
    const std::size_t pixel = 3 * sizeof(float), row = pixel * std::size_t(r.x1 - r.x0);
    // bad_alloc derives from std::exception, so it has to be caught first. It counts as kIo
    // because a lack of memory does not prove the file bad.
    try {
        Imf::FrameBuffer frame;
        for (const ChannelOf& c : kChannels) {
            if (c.clamped != clamped) continue;
            // Slice::Make shifts the base pointer so that pixel (r.x0, y0) lands at the start of
            // rgb, although OpenEXR addresses it by picture coordinates.
            frame.insert(c.name, Imf::Slice::Make(Imf::FLOAT, rgb + c.channel, Imath::V2i(r.x0, y0), r.x1 - r.x0,
                                                  y1 - y0, pixel, row));
        }
        part->file->setFrameBuffer(frame);
        // readPixels includes both of its rows, hence y1 - 1.
        part->file->readPixels(y0, y1 - 1);
    } catch (const std::bad_alloc&) {
        *reason = "not enough memory to read it";
        *fault = PartFault::kIo;
        return false;
    } catch (const std::exception& e) {
        *fault = FaultOf(*part->stream, e, reason);
        return false;
    }
    return true;
}

// Deleting also closes the descriptor, through FdStream's destructor.
void ClosePartExr(PartExrFile* part) { delete part; }

}  // namespace lumbox::cli
