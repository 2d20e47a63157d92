#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "scene/load/scene_file.h"
#include "scratch_folder.h"

namespace lumbox {
namespace {

using test::ScratchFolder;

std::string Base64(const std::string& bytes) {
    static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t n = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

template <class T>
void Append(std::string& bytes, std::initializer_list<T> values) {
    for (const T v : values) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// One triangle: positions (36 bytes), normals (36), then three 16-bit
// indices (6, padded to 8).
std::string TriangleBuffer() {
    std::string b;
    Append<float>(b, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    const float s = float(1 / std::sqrt(2.0));
    Append<float>(b, {s, s, 0, s, s, 0, s, s, 0});
    Append<std::uint16_t>(b, {0, 1, 2, 0});
    return b;
}

// The triangle's mesh under two nodes, a camera and a point light. buffer is
// the JSON of the one buffer; extra goes at the end of the top object.
std::string Model(const std::string& buffer, const std::string& extra = "", const std::string& primitive = "") {
    const std::string p = primitive.empty()
                              ? R"({"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2, "material": 0})"
                              : primitive;
    return R"({
  "asset": {"version": "2.0"},
  "extensionsUsed": ["KHR_lights_punctual"],
  "extensions": {"KHR_lights_punctual": {"lights": [
    {"type": "point", "color": [1, 0.5, 0.25], "intensity": 2}]}},
  "scene": 0,
  "scenes": [{"nodes": [0, 2, 3]}],
  "nodes": [
    {"translation": [10, 0, 0], "children": [1]},
    {"scale": [2, 1, 1], "mesh": 0},
    {"translation": [0, 0, 5], "camera": 0},
    {"matrix": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,3,0,1], "extensions": {"KHR_lights_punctual": {"light": 0}}}],
  "cameras": [{"type": "perspective", "perspective": {"yfov": 0.5, "znear": 0.25, "zfar": 100}}],
  "meshes": [{"primitives": [)" +
           p + R"(]}],
  "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [0.5, 0.25, 1, 1], "metallicFactor": 0,
                                          "roughnessFactor": 1}}],
  "buffers": [)" +
           buffer + R"(],
  "bufferViews": [
    {"buffer": 0, "byteOffset": 0, "byteLength": 72, "byteStride": 12},
    {"buffer": 0, "byteOffset": 72, "byteLength": 6}],
  "accessors": [
    {"bufferView": 0, "byteOffset": 0, "componentType": 5126, "count": 3, "type": "VEC3"},
    {"bufferView": 0, "byteOffset": 36, "componentType": 5126, "count": 3, "type": "VEC3"},
    {"bufferView": 1, "byteOffset": 0, "componentType": 5123, "count": 3, "type": "SCALAR"}])" +
           extra + "\n}\n";
}

std::string EmbeddedBuffer() {
    return R"({"byteLength": 80, "uri": "data:application/octet-stream;base64,)" + Base64(TriangleBuffer()) + "\"}";
}

// A .glb: the JSON chunk padded with spaces, then the binary chunk.
std::string Glb(std::string json, const std::string& bin) {
    while (json.size() % 4) json += ' ';
    std::string out = "glTF";
    Append<std::uint32_t>(out, {2, std::uint32_t(12 + 8 + json.size() + 8 + bin.size())});
    Append<std::uint32_t>(out, {std::uint32_t(json.size()), 0x4E4F534A});
    out += json;
    Append<std::uint32_t>(out, {std::uint32_t(bin.size()), 0x004E4942});
    return out + bin;
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    const std::size_t at = s.find(from);
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

class GltfLoad : public ScratchFolder {
protected:
    LoadedScene Load(const std::string& name, const std::string& bytes) {
        const LoadResult r = LoadSceneFile(Write(name, bytes));
        EXPECT_TRUE(r.Ok()) << r.error.message;
        return r.Ok() ? *r.scene : LoadedScene{};
    }
};

void ExpectNear(const Vector3& v, double x, double y, double z) {
    EXPECT_NEAR(v.x, x, 1e-6);
    EXPECT_NEAR(v.y, y, 1e-6);
    EXPECT_NEAR(v.z, z, 1e-6);
}

// Node transforms, normals by the inverse transpose, the material rule, the
// camera and the light: the same from JSON with an embedded buffer and from
// a binary file.
TEST_F(GltfLoad, SceneFromJsonAndFromBinary) {
    const std::string glb = Glb(Model(R"({"byteLength": 80})"), TriangleBuffer());
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"tri.gltf", Model(EmbeddedBuffer())},
                                      {"tri.glb", glb}}) {
        SCOPED_TRACE(name);
        const LoadedScene s = Load(name, bytes);
        ASSERT_EQ(s.mesh.positions.size(), 3u);
        ExpectNear(s.mesh.positions[0], 10, 0, 0);
        ExpectNear(s.mesh.positions[1], 12, 0, 0);
        ExpectNear(s.mesh.positions[2], 10, 1, 0);
        ASSERT_EQ(s.mesh.normals.size(), 3u);
        // (1, 1, 0) under a scale of (2, 1, 1) turns to (1/2, 1, 0), made unit.
        ExpectNear(s.mesh.normals[0], 1 / std::sqrt(5.0), 2 / std::sqrt(5.0), 0);
        ASSERT_EQ(s.mesh.faces.size(), 1u);
        EXPECT_EQ(s.mesh.faces[0].normal[2], 2);
        ASSERT_EQ(s.mesh.materials.size(), 1u);
        const Material& m = s.mesh.materials[0];
        EXPECT_FLOAT_EQ(m.diffuse.y, 0.25f);
        EXPECT_FLOAT_EQ(m.ambient.z, 0.1f);
        EXPECT_FLOAT_EQ(m.specular.x, 0.04f);
        EXPECT_EQ(m.power, 1);  // roughness 1: the widest highlight
        ASSERT_TRUE(s.camera);
        ExpectNear(s.camera->eye, 0, 0, 5);
        EXPECT_EQ(s.camera->lookAt.x, 0);
        EXPECT_LT(s.camera->lookAt.z, 5);
        ExpectNear(s.camera->up, 0, 1, 0);
        EXPECT_FLOAT_EQ(s.camera->fovDegrees, float(0.5 * 180 / 3.14159265358979323846));
        EXPECT_EQ(s.camera->zNear, 0.25f);
        EXPECT_EQ(s.camera->zFar, 100);
        ASSERT_EQ(s.lights.size(), 1u);
        ExpectNear(s.lights[0].position, 0, 3, 0);
        ExpectNear(s.lights[0].colour, 1, 0.5, 0.25);
        EXPECT_EQ(s.lights[0].intensity, 2);
        EXPECT_TRUE(s.warnings.empty()) << s.warnings[0];
    }
}

TEST_F(GltfLoad, UnindexedTrianglesAndExternalBufferInTheFolder) {
    Write("data/tri.bin", TriangleBuffer());
    const LoadedScene s =
        Load("data/../tri.gltf", Model(R"({"byteLength": 80, "uri": "data/tri.bin"})", "",
                                       R"({"attributes": {"POSITION": 0}})"));
    ASSERT_EQ(s.mesh.faces.size(), 1u);
    EXPECT_EQ(s.mesh.faces[0].position[2], 2);
    EXPECT_EQ(s.mesh.faces[0].normal[0], -1);
    EXPECT_EQ(s.mesh.faces[0].material, 1);  // the default, after the file's one
    EXPECT_TRUE(s.mesh.normals.empty());
}

// Images are dropped without being opened, wherever their URIs point, and
// buffers are read only from the model's folder.
TEST_F(GltfLoad, ImagesAreNeverReadAndBuffersStayInTheFolder) {
    Write("tex.png", "not really");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, m_folder.c_str(), IN_OPEN), 0);
    const std::string images = R"(,
  "images": [{"uri": "tex.png"}, {"uri": "../../etc/passwd"}, {"uri": "http://example.invalid/a.png"},
             {"uri": "/etc/hostname"}, {"uri": "data:image/png;base64,iVBORw0KGgo="}],
  "textures": [{"source": 0}])";
    const LoadedScene s = Load("img.gltf", Model(EmbeddedBuffer(), images));
    EXPECT_EQ(s.mesh.faces.size(), 1u);
    bool sawTexture = false;
    for (const std::string& w : s.warnings) sawTexture = sawTexture || w.find(": textures ignored") != std::string::npos;
    EXPECT_TRUE(sawTexture);
    alignas(inotify_event) char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        EXPECT_STRNE(e->len ? e->name : "", "tex.png") << "the image was opened";
        at += ssize_t(sizeof(inotify_event) + e->len);
    }
    ::close(watch);

    Write("outside.bin", TriangleBuffer());
    for (const char* uri : {"../outside.bin", "/etc/hostname", "sub/../../outside.bin"}) {
        const std::string path = Write("inner/escape.gltf", Model(R"({"byteLength": 80, "uri": ")" + std::string(uri) + "\"}"));
        const LoadResult r = LoadSceneFile(path);
        ASSERT_FALSE(r.Ok()) << uri;
        EXPECT_EQ(r.error.kind, LoadErrorKind::kContent);
        EXPECT_NE(r.error.message.find("external files must lie in the model's folder"), std::string::npos)
            << r.error.message;
    }
}

TEST_F(GltfLoad, UnsupportedKindsWarnOnce) {
    const std::string extra = R"(,
  "animations": [{"channels": [], "samplers": []}],
  "extensionsRequired": [])";
    const std::string primitive =
        R"({"attributes": {"POSITION": 0, "TEXCOORD_0": 1, "COLOR_0": 1}, "mode": 4}, {"attributes": {"POSITION": 0}, "mode": 1})";
    const LoadedScene s = Load("kinds.gltf", Model(EmbeddedBuffer(), extra, primitive));
    std::vector<std::string> kinds;
    for (const std::string& w : s.warnings) kinds.push_back(w.substr(w.find(".gltf: ") + 7));
    EXPECT_EQ(kinds, (std::vector<std::string>{"animations ignored", "vertex colours ignored", "textures ignored",
                                               "points, lines and triangle strips and fans ignored"}));
}

TEST_F(GltfLoad, BadFilesAreRefused) {
    const std::string cycle = R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}],
      "nodes": [{"children": [1]}, {"children": [0]}]})";
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"text.gltf", "v 0 0 0\n", nullptr},
        {"empty.glb", "", ": empty file"},
        {"past.gltf", Replace(Model(EmbeddedBuffer()), R"("count": 3, "type": "SCALAR")", R"("count": 4, "type": "SCALAR")"),
         ": an accessor reaches past its buffer"},
        {"index.gltf", Model(R"({"byteLength": 80, "uri": "data:application/octet-stream;base64,)" +
                             Base64(TriangleBuffer().replace(76, 2, std::string("\x07\x00", 2))) + "\"}"),
         ": a vertex index is out of range"},
        {"cycle.gltf", cycle, ": node 0 appears twice in the scene tree"},
        {"nomesh.gltf", R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}], "nodes": [{}]})", ": no faces"},
        {"draco.gltf", Model(EmbeddedBuffer(), R"(, "extensionsRequired": ["KHR_draco_mesh_compression"])"),
         ": needs the extension KHR_draco_mesh_compression, which is not supported"},
    };
    for (const auto& c : cases) {
        const std::string path = Write(c.name, c.bytes);
        const LoadResult r = LoadSceneFile(path);
        ASSERT_FALSE(r.Ok()) << c.name;
        EXPECT_EQ(r.error.kind, LoadErrorKind::kContent) << c.name;
        EXPECT_EQ(r.error.message.compare(0, path.size() + 2, path + ": "), 0) << r.error.message;
        if (c.message) {
            EXPECT_EQ(r.error.message, path + c.message);
        }
    }
}

// A mesh counts once for each node that instances it.
TEST_F(GltfLoad, InstancesCountTowardsTheTriangleLimit) {
    const std::string twice = Replace(Model(EmbeddedBuffer()), R"("nodes": [0, 2, 3])", R"("nodes": [0, 2, 3, 4])");
    const std::string path = Write("twice.gltf", Replace(twice, R"({"scale": [2, 1, 1], "mesh": 0},)",
                                                         R"({"scale": [2, 1, 1], "mesh": 0}, {"mesh": 0},)"));
    LoadOptions limits;
    limits.maxTriangles = 2;
    // Node 2 instances the mesh again; the camera and light move to 3 and 4.
    const LoadResult two = LoadSceneFile(path, limits);
    ASSERT_TRUE(two.Ok()) << two.error.message;
    EXPECT_EQ(two.scene->mesh.faces.size(), 2u);
    EXPECT_EQ(two.scene->mesh.positions.size(), 6u);
    limits.maxTriangles = 1;
    const LoadResult one = LoadSceneFile(path, limits);
    ASSERT_FALSE(one.Ok());
    EXPECT_EQ(one.error.message, path + ": more than 1 triangles");
}

}  // namespace
}  // namespace lumbox
