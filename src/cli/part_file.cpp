/*
 * Holds what surrounds the pixels of a part: comparing the settings of two parts, hashing a
 * scene's content, allocating pixel buffers and reading a part through PartReader. PartReader owns
 * the open file and passes the work to the functions of part_exr.h, keeping the settings and the
 * last fault for its caller. Floats are compared by their bits and printed in their shortest exact
 * form, so that a reported difference can be seen in the message.
 */
#include "cli/part_file.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>

#include "cli/part_exr.h"
#include "cli/sha256_hex.h"
#include "render/scene_mesh.h"

namespace lumbox::cli {
namespace {

std::string Shortest(float v) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

std::string PointText(const Vector3& v) { return Shortest(v.x) + "," + Shortest(v.y) + "," + Shortest(v.z); }

// Stricter than ==: 0.0 and -0.0 differ, while a NaN equals a NaN of the same bits.
bool SameBits(const void* a, const void* b, std::size_t size) { return std::memcmp(a, b, size) == 0; }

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
    // Only the built-in room is named here; a scene file's hash leaves this false.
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
    // Only the content decides. The same scene under two file names passes, and the names appear
    // just in the message.
    if (a.scene != b.scene) {
        const auto named = [](const PartSettings& s) { return s.sceneFile.empty() ? s.scene : s.sceneFile + ", " + s.scene; };
        return differ("the scene", named(a), named(b));
    }
    return {};
}

std::string SceneContentHash(const Scene& scene) {
    // Whole arrays are hashed as raw bytes, so padding in these types would bring in bytes that
    // vary from run to run.
    static_assert(sizeof(Vector3) == 3 * sizeof(float) && sizeof(MeshFace) == 7 * sizeof(std::int32_t),
                  "hashed as they lie in memory");
    sha256_ctx hash;
    sha256_init(&hash);
    const auto add = [&hash](const void* data, std::size_t size) {
        sha256_update(&hash, size, static_cast<const std::uint8_t*>(data));
    };
    const auto add_array = [&](const auto& v) {
        // The length goes in before the data; otherwise a vector moved from the end of positions
        // to the start of normals would leave the hash unchanged.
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
    // Added one by one, as factors mixes doubles with floats and may have padding between them.
    // Changing the order or the set of fields gives the same scene another hash.
    add(&light.factors.distanceScale, sizeof(double));
    add(&light.factors.distanceOffset, sizeof(double));
    add(&light.factors.distanceCap, sizeof(float));
    add(&light.factors.heightBias, sizeof(float));
    add(&scene.background, sizeof scene.background);
    add(&scene.nearDistance, sizeof(float));
    add(&scene.farLimit, sizeof(float));
    return Sha256Hex(&hash);
}

bool PartPixels::Allocate(const TileRect& r) {
    rect = r;
    // Widened before multiplying: a 64 x 32 part needs 6144 floats in each of the two buffers.
    const std::size_t floats = std::size_t(r.x1 - r.x0) * std::size_t(r.y1 - r.y0) * 3;
    try {
        clamped.assign(floats, 0.0f);
        unclamped.assign(floats, 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

PartReader::~PartReader() { ClosePartExr(m_file); }

bool PartReader::Open(const std::string& path, std::string* reason) {
    // The file opened before is closed first, and m_file is null after a failure, so the
    // destructor does not close anything twice.
    ClosePartExr(m_file);
    m_file = OpenPartExr(path, &m_settings, &m_fault, reason);
    return m_file != nullptr;
}

// Needs a successful Open before it; m_file is not checked here.
bool PartReader::ReadRows(int y0, int y1, bool clamped, float* rgb, std::string* reason) {
    return ReadPartExrRows(m_file, m_settings.rect, y0, y1, clamped, rgb, &m_fault, reason);
}

bool PartReader::ReadAll(std::string* reason) {
    const TileRect& r = m_settings.rect;
    constexpr int kBand = PictureJob::kTileSize;
    // One band of rows is reused for both layers, so memory does not grow with the part's height.
    std::vector<float> band(std::size_t(r.x1 - r.x0) * kBand * 3);
    for (int y = r.y0; y < r.y1; y += kBand) {
        const int y1 = std::min(y + kBand, r.y1);
        if (!ReadRows(y, y1, true, band.data(), reason) || !ReadRows(y, y1, false, band.data(), reason)) return false;
    }
    return true;
}

}  // namespace lumbox::cli
