#include "cli/part_file.h"

#include <ImfChannelList.h>
#include <ImfChromaticities.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfIntAttribute.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfVecAttribute.h>
#include <ImfVersion.h>
#include <Iex.h>

#include <QCryptographicHash>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <new>

#include "cli/exr_stream.h"
#include "render/scene_mesh.h"

namespace lumbox::cli {
namespace {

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
    int channel;
};
constexpr ChannelOf kChannels[] = {{"R", false, 0},         {"G", false, 1},         {"B", false, 2},
                                   {"clamped.R", true, 0}, {"clamped.G", true, 1}, {"clamped.B", true, 2}};

Imath::V3f V3(const Vector3& v) { return {v.x, v.y, v.z}; }
Vector3 Vec(const Imath::V3f& v) { return {v.x, v.y, v.z}; }

std::string Shortest(float v) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

std::string PointText(const Vector3& v) { return Shortest(v.x) + "," + Shortest(v.y) + "," + Shortest(v.z); }

bool SameBits(const void* a, const void* b, std::size_t size) { return std::memcmp(a, b, size) == 0; }

Imf::Header PartHeader(const PartSettings& s) {
    const Imath::Box2i display({0, 0}, {s.width - 1, s.height - 1});
    const Imath::Box2i data({s.rect.x0, s.rect.y0}, {s.rect.x1 - 1, s.rect.y1 - 1});
    Imf::Header header(display, data);
    header.compression() = Imf::ZIP_COMPRESSION;
    Imf::addChromaticities(header, Imf::Chromaticities());  // sRGB's primaries and white
    for (const ChannelOf& c : kChannels) header.channels().insert(c.name, Imf::Channel(Imf::FLOAT));
    header.insert(kVersion, Imf::StringAttribute(s.version));
    header.insert(kSamples, Imf::IntAttribute(s.samples));
    header.insert(kScale, Imf::IntAttribute(s.scale));
    header.insert(kEye, Imf::V3fAttribute(V3(s.eye)));
    header.insert(kLookAt, Imf::V3fAttribute(V3(s.lookAt)));
    header.insert(kUp, Imf::V3fAttribute(V3(s.up)));
    header.insert(kFov, Imf::FloatAttribute(s.fovDegrees));
    header.insert(kScene, Imf::StringAttribute(s.scene));
    if (!s.sceneFile.empty()) header.insert(kSceneFile, Imf::StringAttribute(s.sceneFile));
    header.insert(kLight, Imf::V3fAttribute(V3(s.light)));
    if (s.part) header.insert(kPart, Imf::V2iAttribute({s.part->index, s.part->count}));
    return header;
}

// The settings a header carries; false with why when it carries none or
// some out of range.
bool SettingsOf(const Imf::Header& h, PartSettings& s, std::string* reason) {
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
    const bool in_range =
        display.min.x == 0 && display.min.y == 0 && s.width >= 1 && s.height >= 1 && s.samples >= 1 &&
        s.samples <= PictureJob::kMaxSamples && s.scale >= 1 && s.scale <= 16 &&
        (long long)std::max(s.width, s.height) * s.scale <= PictureJob::kMaxSize && s.rect.x0 >= 0 &&
        s.rect.y0 >= 0 && s.rect.x0 < s.rect.x1 && s.rect.y0 < s.rect.y1 && s.rect.x1 <= s.width &&
        s.rect.y1 <= s.height && (!s.part || (s.part->index >= 0 && s.part->index < s.part->count));
    if (!in_range) *reason = "is damaged: its settings or windows are out of range";
    return in_range;
}

// A part file read through its descriptor, so that a failure of the system
// (kIo) is told apart from a file that ends too soon (kContent).
class FdStream : public Imf::IStream {
public:
    FdStream(int fd, const std::string& path) : Imf::IStream(path.c_str()), m_fd(fd) {}
    ~FdStream() override { ::close(m_fd); }
    bool read(char c[], int n) override {
        int got = 0;
        while (got < n) {
            const ssize_t r = ::pread(m_fd, c + got, std::size_t(n - got), off_t(m_at + std::uint64_t(got)));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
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
    int m_error = 0;
    bool m_ended = false;
};

// The stream's own account of why OpenEXR threw, where it has one.
PartFault FaultOf(const FdStream& stream, const std::exception& e, std::string* reason) {
    if (stream.Error()) {
        *reason = std::strerror(stream.Error());
        return PartFault::kIo;
    }
    *reason = stream.Ended() ? "is truncated" : std::string("is damaged: ") + e.what();
    return PartFault::kContent;
}

}  // namespace

PictureSettings PartSettings::Picture(int threads) const {
    PictureSettings p;
    p.width = width;
    p.height = height;
    p.samples = samples;
    p.threads = threads;
    p.scale = scale;
    p.camera.eye = eye;
    p.camera.lookAt = lookAt;
    p.camera.up = up;
    p.camera.fovDegrees = fovDegrees;
    p.room = scene == "room";
    return p;
}

std::string SettingsDifference(const PartSettings& a, const PartSettings& b) {
    const auto differ = [](const std::string& what, const std::string& x, const std::string& y) {
        return what + " (" + x + ", not " + y + ")";
    };
    if (a.version != b.version) return differ("the program version", a.version, b.version);
    if (a.width != b.width || a.height != b.height) {
        return differ("--size", std::to_string(a.width) + "x" + std::to_string(a.height),
                      std::to_string(b.width) + "x" + std::to_string(b.height));
    }
    if (a.samples != b.samples) return differ("--samples", std::to_string(a.samples), std::to_string(b.samples));
    if (a.scale != b.scale) return differ("--scale", std::to_string(a.scale), std::to_string(b.scale));
    const std::pair<const char*, Vector3 PartSettings::*> points[] = {
        {"--eye", &PartSettings::eye}, {"--look-at", &PartSettings::lookAt}, {"--up", &PartSettings::up},
        {"--light", &PartSettings::light}};
    for (const auto& [name, point] : points) {
        if (!SameBits(&(a.*point), &(b.*point), sizeof(Vector3))) return differ(name, PointText(a.*point), PointText(b.*point));
    }
    if (!SameBits(&a.fovDegrees, &b.fovDegrees, sizeof(float)))
        return differ("--fov", Shortest(a.fovDegrees), Shortest(b.fovDegrees));
    if (a.scene != b.scene) {
        const auto named = [](const PartSettings& s) { return s.sceneFile.empty() ? s.scene : s.sceneFile + ", " + s.scene; };
        return differ("the scene", named(a), named(b));
    }
    return {};
}

std::string SceneContentHash(const Scene& scene) {
    static_assert(sizeof(Vector3) == 3 * sizeof(float) && sizeof(MeshFace) == 7 * sizeof(std::int32_t),
                  "hashed as they lie in memory");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&hash](const void* data, std::size_t size) {
        hash.addData(QByteArrayView(static_cast<const char*>(data), qsizetype(size)));
    };
    const auto add_array = [&](const auto& v) {
        const std::uint64_t count = v.size();
        add(&count, sizeof count);
        add(v.data(), v.size() * sizeof v[0]);
    };
    if (scene.mesh) {
        const Mesh& mesh = scene.mesh->mesh;
        add_array(mesh.positions);
        add_array(mesh.normals);
        add_array(mesh.faces);
        for (const Material& m : mesh.materials) {
            for (const Vector4* c : {&m.ambient, &m.diffuse, &m.specular}) add(c, sizeof *c);
            add(&m.power, sizeof m.power);
        }
    }
    const Light& light = scene.light;
    add(&light.position, sizeof light.position);
    add(&light.colour, sizeof light.colour);
    add(&light.factors.distanceScale, sizeof(double));
    add(&light.factors.distanceOffset, sizeof(double));
    add(&light.factors.distanceCap, sizeof(float));
    add(&light.factors.heightBias, sizeof(float));
    add(&scene.background, sizeof scene.background);
    add(&scene.nearDistance, sizeof(float));
    add(&scene.farLimit, sizeof(float));
    return hash.result().toHex().toStdString();
}

bool PartPixels::Allocate(const TileRect& r) {
    rect = r;
    const std::size_t floats = std::size_t(r.x1 - r.x0) * std::size_t(r.y1 - r.y0) * 3;
    try {
        clamped.assign(floats, 0.0f);
        unclamped.assign(floats, 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool WritePartFile(const PartSettings& settings, const PartPixels& pixels, ByteSink& sink, bool seekable,
                   int threads) {
    StartExrThreads(threads);
    return EncodeExrInto(sink, seekable, [&](ByteSink& into) {
        try {
            SinkStream stream(into);
            const Imf::Header header = PartHeader(settings);
            const TileRect& r = pixels.rect;
            const std::size_t pixel = 3 * sizeof(float), row = pixel * std::size_t(r.x1 - r.x0);
            Imf::FrameBuffer frame;
            for (const ChannelOf& c : kChannels) {
                const float* base = (c.clamped ? pixels.clamped : pixels.unclamped).data() + c.channel;
                frame.insert(c.name, Imf::Slice::Make(Imf::FLOAT, base, header.dataWindow(), pixel, row));
            }
            Imf::OutputFile file(stream, header);
            file.setFrameBuffer(frame);
            file.writePixels(r.y1 - r.y0);
        } catch (const std::bad_alloc&) {
            into.Fail("not enough memory to encode the part");
        } catch (const std::exception& e) {
            into.Fail(std::string("EXR encoder: ") + e.what());
        }
        return !into.Failed();
    });
}

struct PartReader::Impl {
    std::unique_ptr<FdStream> stream;
    std::unique_ptr<Imf::InputFile> file;
};

PartReader::PartReader() : m_impl(std::make_unique<Impl>()) {}
PartReader::~PartReader() = default;

bool PartReader::Open(const std::string& path, std::string* reason) {
    // Without blocking on a FIFO: a part is read by seeking, so only a
    // regular file (or a link to one) will do.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
        *reason = fd < 0 ? std::strerror(errno) : "not a regular file, and a part is read by seeking in it";
        if (fd >= 0) ::close(fd);
        m_fault = PartFault::kIo;
        return false;
    }
    m_impl->stream = std::make_unique<FdStream>(fd, path);
    FdStream& stream = *m_impl->stream;
    try {
        char magic[4];
        stream.read(magic, 4);
        if (!Imf::isImfMagic(magic)) {
            *reason = "is not an OpenEXR file, so no part file";
            m_fault = PartFault::kContent;
            return false;
        }
        stream.seekg(0);
        m_impl->file = std::make_unique<Imf::InputFile>(stream);
    } catch (const std::exception& e) {
        if (stream.Ended() && stream.tellg() == 0) {
            *reason = "is not an OpenEXR file, so no part file";
            m_fault = PartFault::kContent;
            return false;
        }
        m_fault = FaultOf(stream, e, reason);
        return false;
    }
    m_fault = PartFault::kContent;
    if (!SettingsOf(m_impl->file->header(), m_settings, reason)) return false;
    if (!m_impl->file->isComplete()) {
        *reason = "is truncated: not all its rows were written";
        return false;
    }
    m_fault = PartFault::kNone;
    return true;
}

bool PartReader::ReadRows(int y0, int y1, bool clamped, float* rgb, std::string* reason) {
    const TileRect& r = m_settings.rect;
    const std::size_t pixel = 3 * sizeof(float), row = pixel * std::size_t(r.x1 - r.x0);
    try {
        Imf::FrameBuffer frame;
        for (const ChannelOf& c : kChannels) {
            if (c.clamped != clamped) continue;
            frame.insert(c.name, Imf::Slice::Make(Imf::FLOAT, rgb + c.channel, Imath::V2i(r.x0, y0), r.x1 - r.x0,
                                                  y1 - y0, pixel, row));
        }
        m_impl->file->setFrameBuffer(frame);
        m_impl->file->readPixels(y0, y1 - 1);
    } catch (const std::bad_alloc&) {
        *reason = "not enough memory to read it";
        m_fault = PartFault::kIo;
        return false;
    } catch (const std::exception& e) {
        m_fault = FaultOf(*m_impl->stream, e, reason);
        return false;
    }
    return true;
}

bool PartReader::ReadAll(std::string* reason) {
    const TileRect& r = m_settings.rect;
    constexpr int kBand = PictureJob::kTileSize;
    std::vector<float> band(std::size_t(r.x1 - r.x0) * kBand * 3);
    for (int y = r.y0; y < r.y1; y += kBand) {
        const int y1 = std::min(y + kBand, r.y1);
        if (!ReadRows(y, y1, true, band.data(), reason) || !ReadRows(y, y1, false, band.data(), reason)) return false;
    }
    return true;
}

}  // namespace lumbox::cli
