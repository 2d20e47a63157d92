#include "scene/load/gltf_loader.h"

#include <sys/stat.h>

#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <stdexcept>

#include "scene/framing.h"
#include "scene/load/file_bytes.h"
#include "scene/load/material_rules.h"

namespace lumbox {
namespace {

using Matrix = std::array<double, 16>;  // column-major, as glTF stores it

constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix c{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[col * 4 + k];
            c[col * 4 + row] = sum;
        }
    return c;
}

// A node's own transform: its matrix, else translation * rotation * scale.
Matrix LocalMatrix(const tinygltf::Node& node) {
    if (node.matrix.size() == 16) {
        Matrix m;
        std::copy(node.matrix.begin(), node.matrix.end(), m.begin());
        return m;
    }
    const double t[3] = {node.translation.size() == 3 ? node.translation[0] : 0,
                         node.translation.size() == 3 ? node.translation[1] : 0,
                         node.translation.size() == 3 ? node.translation[2] : 0};
    double q[4] = {0, 0, 0, 1};
    if (node.rotation.size() == 4) std::copy(node.rotation.begin(), node.rotation.end(), q);
    const double s[3] = {node.scale.size() == 3 ? node.scale[0] : 1, node.scale.size() == 3 ? node.scale[1] : 1,
                         node.scale.size() == 3 ? node.scale[2] : 1};
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // The rotation of a unit quaternion; glTF requires unit rotations.
    const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                         2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                         2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    Matrix m{};
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) m[col * 4 + row] = r[col * 3 + row] * s[col];
    m[12] = t[0], m[13] = t[1], m[14] = t[2], m[15] = 1;
    return m;
}

void TransformPoint(const Matrix& m, const double p[3], double out[3]) {
    for (int row = 0; row < 3; ++row) out[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
}

void TransformDirection(const Matrix& m, const double d[3], double out[3]) {
    for (int row = 0; row < 3; ++row) out[row] = m[row] * d[0] + m[4 + row] * d[1] + m[8 + row] * d[2];
}

// The inverse transpose of m's upper 3 x 3, which carries normals; false
// when that part cannot be inverted.
bool NormalMatrix(const Matrix& m, Matrix& n) {
    const auto a = [&](int row, int col) { return m[col * 4 + row]; };
    double cof[3][3];
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const int r0 = (row + 1) % 3, r1 = (row + 2) % 3, c0 = (col + 1) % 3, c1 = (col + 2) % 3;
            cof[row][col] = a(r0, c0) * a(r1, c1) - a(r0, c1) * a(r1, c0);
        }
    const double det = a(0, 0) * cof[0][0] + a(0, 1) * cof[0][1] + a(0, 2) * cof[0][2];
    if (!(std::fabs(det) > 0) || !std::isfinite(det)) return false;
    // (M^-1)^T = cofactor matrix / det.
    n = kIdentity;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) n[col * 4 + row] = cof[row][col] / det;
    return true;
}

bool Unit(const double d[3], Vector3& out) {
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(length > 0) || !std::isfinite(length)) return false;
    out = {float(d[0] / length), float(d[1] / length), float(d[2] / length)};
    return true;
}

// Where external files may come from: the model's own folder, by a plain
// relative name. Images are refused by name before they are ever read; the
// image callback below discards what data: URIs and buffers hold.
struct FilePolicy {
    std::string folder;  // with its closing slash
    std::string realFolder;
    std::size_t maxBytes;
    bool refusedImage = false;
    std::vector<std::string> refused;
};

// A name from the file, fit for a message of one line: cut to its first
// characters, control characters shown as "?".
std::string Quoted(const std::string& name, std::size_t max = 200) {
    std::string out = name.substr(0, max);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

bool IsImageName(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    static const std::set<std::string> kImages = {"png",  "jpg", "jpeg", "webp", "ktx", "ktx2", "basis",
                                                  "dds",  "bmp", "gif",  "tga",  "hdr", "exr",  "tif",
                                                  "tiff", "psd", "svg"};
    return kImages.count(ext) > 0;
}

enum class Access { kAllowed, kMissing, kRefused };

// Whether path, as the parser joined it to the folder, may be read.
Access Check(FilePolicy& policy, const std::string& path) {
    if (path.compare(0, policy.folder.size(), policy.folder) != 0) return Access::kRefused;
    const std::string name = path.substr(policy.folder.size());
    const bool plain = !name.empty() && name[0] != '/' && name.find("..") == std::string::npos &&
                       name.find(':') == std::string::npos && name.find('\\') == std::string::npos;
    if (!plain) return Access::kRefused;
    if (IsImageName(name)) {
        policy.refusedImage = true;
        return Access::kMissing;  // textures are warned of once, not per image
    }
    // A symbolic link must not lead out of the folder either.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return Access::kMissing;
    const std::string resolved(real);
    std::free(real);
    const bool inside = resolved.compare(0, policy.realFolder.size(), policy.realFolder) == 0 &&
                        resolved.size() > policy.realFolder.size() && resolved[policy.realFolder.size()] == '/';
    return inside ? Access::kAllowed : Access::kRefused;
}

bool PolicyFileExists(const std::string& path, void* user) {
    auto& policy = *static_cast<FilePolicy*>(user);
    const Access access = Check(policy, path);
    // The parser tries the working folder after the model's: only refusals
    // within the model's folder name a file the model asked for.
    if (access == Access::kRefused && path.compare(0, policy.folder.size(), policy.folder) == 0 &&
        std::find(policy.refused.begin(), policy.refused.end(), path) == policy.refused.end())
        policy.refused.push_back(path);
    return access == Access::kAllowed;
}

std::string PolicyExpand(const std::string& path, void*) { return path; }

bool PolicyRead(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    auto& policy = *static_cast<FilePolicy*>(user);
    if (Check(policy, path) != Access::kAllowed) {
        if (err) *err = "refused";
        return false;
    }
    FileBytes file = ReadFileBytes(path, policy.maxBytes, /*regularOnly=*/true);
    if (!file.bytes) {
        if (err) *err = file.error.message;
        return false;
    }
    out->assign(file.bytes->begin(), file.bytes->end());
    return true;
}

bool PolicyWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err = "refused";
    return false;
}

// Images are never decoded: their bytes are dropped and the textures warned of.
bool DropImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
               void* user) {
    static_cast<FilePolicy*>(user)->refusedImage = true;
    return true;
}

// A checked view of an accessor's elements.
struct View {
    const unsigned char* data = nullptr;
    std::size_t stride = 0;
    std::size_t count = 0;
    int componentType = 0;
};

std::string ViewOf(const tinygltf::Model& model, int index, int type, std::initializer_list<int> componentTypes,
                   View& view) {
    if (index < 0 || std::size_t(index) >= model.accessors.size()) return "an accessor index is out of range";
    const tinygltf::Accessor& a = model.accessors[std::size_t(index)];
    if (a.sparse.isSparse) return "sparse accessors are not supported";
    if (a.type != type) return "an accessor has the wrong type";
    if (std::find(componentTypes.begin(), componentTypes.end(), a.componentType) == componentTypes.end())
        return "an accessor has an unsupported component type";
    if (a.count == 0) {
        view = {};
        return {};
    }
    if (a.bufferView < 0 || std::size_t(a.bufferView) >= model.bufferViews.size())
        return "an accessor's buffer view is out of range";
    const tinygltf::BufferView& bv = model.bufferViews[std::size_t(a.bufferView)];
    if (bv.buffer < 0 || std::size_t(bv.buffer) >= model.buffers.size()) return "a buffer index is out of range";
    const std::vector<unsigned char>& buffer = model.buffers[std::size_t(bv.buffer)].data;
    const std::size_t size = std::size_t(tinygltf::GetComponentSizeInBytes(std::uint32_t(a.componentType))) *
                             std::size_t(tinygltf::GetNumComponentsInType(std::uint32_t(a.type)));
    const std::size_t stride = bv.byteStride ? bv.byteStride : size;
    // Every sum below is checked against the buffer before the next is formed.
    const bool fits = bv.byteOffset <= buffer.size() && bv.byteLength <= buffer.size() - bv.byteOffset &&
                      stride >= size && a.byteOffset <= bv.byteLength && size <= bv.byteLength - a.byteOffset &&
                      (a.count - 1) <= (bv.byteLength - a.byteOffset - size) / stride;
    if (!fits) return "an accessor reaches past its buffer";
    view = {buffer.data() + bv.byteOffset + a.byteOffset, stride, a.count, a.componentType};
    return {};
}

void ReadVec3(const View& v, std::size_t i, double out[3]) {
    float f[3];
    std::memcpy(f, v.data + i * v.stride, sizeof f);
    out[0] = f[0], out[1] = f[1], out[2] = f[2];
}

std::uint32_t ReadIndex(const View& v, std::size_t i) {
    const unsigned char* p = v.data + i * v.stride;
    switch (v.componentType) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return p[0];
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            std::uint16_t x;
            std::memcpy(&x, p, sizeof x);
            return x;
        }
        default: {
            std::uint32_t x;
            std::memcpy(&x, p, sizeof x);
            return x;
        }
    }
}

class Builder {
public:
    Builder(const std::string& path, const tinygltf::Model& model, std::size_t maxTriangles, LoadedScene& scene)
        : m_path(path), m_model(model), m_maxTriangles(maxTriangles), m_scene(scene),
          m_visited(model.nodes.size(), false) {}

    // The error, or empty.
    std::string Walk(int node, const Matrix& parent, int depth);
    void Warn(const std::string& kind) {
        if (m_warned.insert(kind).second) m_scene.warnings.push_back(m_path + ": " + kind + " ignored");
    }
    bool UsesDefault() const { return m_usesDefault; }
    std::int32_t DefaultIndex() const { return std::int32_t(m_model.materials.size()); }
    // The first perspective camera's node transform and its camera.
    std::optional<std::pair<Matrix, int>> camera;

private:
    std::string AddPrimitive(const tinygltf::Primitive& primitive, const Matrix& world);
    void AddLight(const tinygltf::Node& node, const Matrix& world);

    const std::string& m_path;
    const tinygltf::Model& m_model;
    std::size_t m_maxTriangles;
    LoadedScene& m_scene;
    std::vector<bool> m_visited;
    std::set<std::string> m_warned;
    bool m_usesDefault = false;
};

std::string Builder::Walk(int index, const Matrix& parent, int depth) {
    if (index < 0 || std::size_t(index) >= m_model.nodes.size()) return "a node index is out of range";
    constexpr int kMaxDepth = 256;
    if (depth > kMaxDepth) return "the node tree is deeper than " + std::to_string(kMaxDepth);
    if (m_visited[std::size_t(index)]) return "node " + std::to_string(index) + " appears twice in the scene tree";
    m_visited[std::size_t(index)] = true;
    const tinygltf::Node& node = m_model.nodes[std::size_t(index)];
    const Matrix world = Multiply(parent, LocalMatrix(node));
    if (node.skin >= 0) Warn("skins");
    if (!node.weights.empty()) Warn("morph targets");
    if (node.mesh >= 0) {
        if (std::size_t(node.mesh) >= m_model.meshes.size()) return "a mesh index is out of range";
        for (const tinygltf::Primitive& p : m_model.meshes[std::size_t(node.mesh)].primitives) {
            const std::string error = AddPrimitive(p, world);
            if (!error.empty()) return error;
        }
    }
    if (node.camera >= 0) {
        if (std::size_t(node.camera) >= m_model.cameras.size()) return "a camera index is out of range";
        const tinygltf::Camera& c = m_model.cameras[std::size_t(node.camera)];
        if (c.type != "perspective") Warn("orthographic cameras");
        else if (!(c.perspective.yfov > 0 && c.perspective.yfov < 3.14159265358979323846))
            Warn("cameras with a field of view outside (0, pi)");
        else if (camera) Warn("cameras after the first");
        else camera = std::make_pair(world, node.camera);
    }
    AddLight(node, world);
    for (const int child : node.children) {
        const std::string error = Walk(child, world, depth + 1);
        if (!error.empty()) return error;
    }
    return {};
}

std::string Builder::AddPrimitive(const tinygltf::Primitive& primitive, const Matrix& world) {
    if (primitive.mode != -1 && primitive.mode != TINYGLTF_MODE_TRIANGLES) {
        Warn("points, lines and triangle strips and fans");
        return {};
    }
    if (!primitive.targets.empty()) Warn("morph targets");
    for (const auto& attribute : primitive.attributes)
        if (attribute.first != "POSITION" && attribute.first != "NORMAL") {
            const auto starts = [&](const char* prefix) { return attribute.first.rfind(prefix, 0) == 0; };
            if (starts("TEXCOORD_") || attribute.first == "TANGENT") Warn("textures");
            else if (starts("COLOR_")) Warn("vertex colours");
            else if (starts("JOINTS_") || starts("WEIGHTS_")) Warn("skins");
        }
    const auto position = primitive.attributes.find("POSITION");
    if (position == primitive.attributes.end()) return "a primitive has no POSITION";
    View positions, normals, indices;
    std::string error = ViewOf(m_model, position->second, TINYGLTF_TYPE_VEC3, {TINYGLTF_COMPONENT_TYPE_FLOAT}, positions);
    if (!error.empty()) return error;
    const auto normal = primitive.attributes.find("NORMAL");
    if (normal != primitive.attributes.end()) {
        error = ViewOf(m_model, normal->second, TINYGLTF_TYPE_VEC3, {TINYGLTF_COMPONENT_TYPE_FLOAT}, normals);
        if (!error.empty()) return error;
        if (normals.count != positions.count) return "a primitive has more or fewer normals than positions";
    }
    std::size_t cornerCount = positions.count;
    if (primitive.indices >= 0) {
        error = ViewOf(m_model, primitive.indices, TINYGLTF_TYPE_SCALAR,
                       {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                        TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT},
                       indices);
        if (!error.empty()) return error;
        cornerCount = indices.count;
    }
    if (cornerCount % 3 != 0) return "a triangle list's length is not a multiple of three";
    // Each instance of a mesh adds its vertices and triangles again.
    if (cornerCount / 3 > m_maxTriangles - m_scene.mesh.faces.size() ||
        positions.count > 3 * m_maxTriangles - m_scene.mesh.positions.size() ||
        positions.count > std::size_t(INT32_MAX) - m_scene.mesh.positions.size())
        return "more than " + std::to_string(m_maxTriangles) + " triangles";

    Mesh& mesh = m_scene.mesh;
    const auto base = std::int32_t(mesh.positions.size());
    const auto normalBase = std::int32_t(mesh.normals.size());
    for (std::size_t i = 0; i < positions.count; ++i) {
        double p[3], w[3];
        ReadVec3(positions, i, p);
        TransformPoint(world, p, w);
        const Vector3 stored{float(w[0]), float(w[1]), float(w[2])};
        if (!std::isfinite(stored.x) || !std::isfinite(stored.y) || !std::isfinite(stored.z))
            return "a position is not finite";
        mesh.positions.push_back(stored);
    }
    Matrix carry;
    bool smooth = normals.count > 0 && NormalMatrix(world, carry);
    for (std::size_t i = 0; smooth && i < normals.count; ++i) {
        double n[3], w[3];
        ReadVec3(normals, i, n);
        TransformDirection(carry, n, w);
        Vector3 unit;
        smooth = Unit(w, unit);
        mesh.normals.push_back(unit);
    }
    if (!smooth) mesh.normals.resize(std::size_t(normalBase));
    if (normals.count > 0 && !smooth) Warn("normals that are zero, not finite or under a flat transform");

    std::int32_t material = DefaultIndex();
    if (primitive.material >= 0) {
        if (std::size_t(primitive.material) >= m_model.materials.size()) return "a material index is out of range";
        material = primitive.material;
    } else {
        m_usesDefault = true;
    }
    for (std::size_t t = 0; t < cornerCount; t += 3) {
        MeshFace face;
        for (int j = 0; j < 3; ++j) {
            const std::size_t corner = indices.data ? ReadIndex(indices, t + std::size_t(j)) : t + std::size_t(j);
            if (corner >= positions.count) return "a vertex index is out of range";
            face.position[j] = base + std::int32_t(corner);
            face.normal[j] = smooth ? normalBase + std::int32_t(corner) : -1;
        }
        face.material = material;
        mesh.faces.push_back(face);
    }
    return {};
}

void Builder::AddLight(const tinygltf::Node& node, const Matrix& world) {
    const auto extension = node.extensions.find("KHR_lights_punctual");
    if (extension == node.extensions.end() || !extension->second.Has("light")) return;
    const tinygltf::Value& index = extension->second.Get("light");
    if (!index.IsNumber()) return;
    const int i = index.GetNumberAsInt();
    if (i < 0 || std::size_t(i) >= m_model.lights.size()) return;
    const tinygltf::Light& light = m_model.lights[std::size_t(i)];
    if (light.type != "point") {
        Warn("spot and directional lights");
        return;
    }
    const double origin[3] = {0, 0, 0};
    double p[3];
    TransformPoint(world, origin, p);
    Vector3 colour{1, 1, 1};
    if (light.color.size() == 3) colour = {float(light.color[0]), float(light.color[1]), float(light.color[2])};
    const PointLight out{{float(p[0]), float(p[1]), float(p[2])}, colour, float(light.intensity)};
    const float values[7] = {out.position.x, out.position.y, out.position.z, colour.x, colour.y, colour.z,
                             out.intensity};
    for (const float v : values)
        if (!std::isfinite(v)) {
            Warn("lights with values that are not finite");
            return;
        }
    m_scene.lights.push_back(out);
}

void WarnMaterials(const tinygltf::Model& model, Builder& builder) {
    for (const tinygltf::Material& m : model.materials) {
        for (const double e : m.emissiveFactor)
            if (e != 0) builder.Warn("emission");
        if (m.alphaMode != "OPAQUE") builder.Warn("transparency");
        if (m.normalTexture.index >= 0 || m.occlusionTexture.index >= 0 || m.emissiveTexture.index >= 0 ||
            m.pbrMetallicRoughness.baseColorTexture.index >= 0 ||
            m.pbrMetallicRoughness.metallicRoughnessTexture.index >= 0)
            builder.Warn("textures");
    }
    if (!model.textures.empty() || !model.images.empty()) builder.Warn("textures");
    if (!model.animations.empty()) builder.Warn("animations");
    if (!model.skins.empty()) builder.Warn("skins");
    for (const std::string& e : model.extensionsUsed)
        if (e != "KHR_lights_punctual") builder.Warn("extension " + Quoted(e, 64));
}

Material MaterialOf(const tinygltf::Material& m) {
    const std::vector<double>& f = m.pbrMetallicRoughness.baseColorFactor;
    const double base[3] = {f.size() >= 3 ? f[0] : 1, f.size() >= 3 ? f[1] : 1, f.size() >= 3 ? f[2] : 1};
    return MaterialFromMetallicRoughness(base, m.pbrMetallicRoughness.metallicFactor,
                                         m.pbrMetallicRoughness.roughnessFactor);
}

// The camera from its node: eye at the node's origin, looking down its -z,
// its +y up, aimed at the point as far along as the mesh's centre is. None
// when the node flattens a direction or a value is not finite as a float.
std::optional<CameraSettings> CameraOf(const tinygltf::Camera& camera, const Matrix& world, const Mesh& mesh) {
    const double origin[3] = {0, 0, 0}, forward[3] = {0, 0, -1}, upward[3] = {0, 1, 0};
    double eye[3], ahead[3], up[3];
    TransformPoint(world, origin, eye);
    TransformDirection(world, forward, ahead);
    TransformDirection(world, upward, up);
    Vector3 direction, upUnit;
    if (!Unit(ahead, direction) || !Unit(up, upUnit)) return std::nullopt;
    const Bounds bounds = MeshBounds(mesh);
    const double centre[3] = {bounds.centre.x, bounds.centre.y, bounds.centre.z};
    double distance = std::sqrt((centre[0] - eye[0]) * (centre[0] - eye[0]) +
                                (centre[1] - eye[1]) * (centre[1] - eye[1]) +
                                (centre[2] - eye[2]) * (centre[2] - eye[2]));
    if (!(distance > 0)) distance = 1;
    CameraSettings s;
    s.eye = {float(eye[0]), float(eye[1]), float(eye[2])};
    s.lookAt = {float(eye[0] + direction.x * distance), float(eye[1] + direction.y * distance),
                float(eye[2] + direction.z * distance)};
    s.up = upUnit;
    s.fovDegrees = float(camera.perspective.yfov * 180 / 3.14159265358979323846);
    const ClipPlanes planes = PlanesFor(bounds, s.eye);
    s.zNear = camera.perspective.znear > 0 ? float(camera.perspective.znear) : planes.zNear;
    s.zFar = camera.perspective.zfar > camera.perspective.znear ? float(camera.perspective.zfar) : planes.zFar;
    if (!(s.zFar > s.zNear)) s.zFar = planes.zFar > s.zNear ? planes.zFar : s.zNear * 2;
    const float values[] = {s.eye.x,    s.eye.y,    s.eye.z,          s.lookAt.x, s.lookAt.y,
                            s.lookAt.z, s.fovDegrees, s.zNear, s.zFar};
    for (const float v : values)
        if (!std::isfinite(v)) return std::nullopt;
    return s;
}

LoadResult Refuse(const std::string& path, const std::string& what) {
    LoadResult result;
    result.error = {LoadErrorKind::kContent, path + ": " + what};
    return result;
}

// The parser's first error line, tidied: "FILE: what".
std::string ParserError(const std::string& err) {
    const std::string first = Quoted(err.substr(0, err.find('\n')));
    return first.empty() ? "not a glTF file" : first;
}

// The folder the model's external files must lie in, as path names it and
// as it really is.
void SetFolder(const std::string& path, FilePolicy& policy) {
    const std::size_t slash = path.find_last_of('/');
    policy.folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
    char* real = ::realpath(policy.folder.c_str(), nullptr);
    policy.realFolder = real ? std::string(real) : std::string();
    std::free(real);
    if (policy.realFolder == "/") policy.realFolder.clear();
}

// The parser's model of the bytes, or the error that refuses them.
std::string Parse(const std::string& path, std::string_view bytes, bool binary, const LoadOptions& options,
                  tinygltf::Model& model, FilePolicy& policy) {
    SetFolder(path, policy);
    policy.maxBytes = options.maxFileBytes;
    tinygltf::TinyGLTF parser;
    parser.SetFsCallbacks({&PolicyFileExists, &PolicyExpand, &PolicyRead, &PolicyWrite, &policy});
    parser.SetImageLoader(&DropImage, &policy);
    if (bytes.size() > UINT_MAX) return "larger than the parser can take";
    const auto size = unsigned(bytes.size());
    std::string err, warn;
    // The folder without its slash: the parser joins names to it with one.
    const std::string base = policy.folder.substr(0, policy.folder.size() - 1);
    bool ok = false;
    // The parser reports some bad input by throwing (a vector's at on an
    // empty buffer); that is bad content too. Running out of memory is not.
    try {
        ok = binary ? parser.LoadBinaryFromMemory(&model, &err, &warn,
                                                  reinterpret_cast<const unsigned char*>(bytes.data()), size, base)
                    : parser.LoadASCIIFromString(&model, &err, &warn, bytes.data(), size, base);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return "not a glTF file the parser can read (" + Quoted(e.what()) + ")";
    }
    if (!ok && !policy.refused.empty())
        return "refused to read '" + Quoted(policy.refused.front()) +
               "': external files must lie in the model's folder";
    if (!ok) return ParserError(err);
    for (const std::string& e : model.extensionsRequired)
        if (e == "KHR_draco_mesh_compression" || e == "KHR_mesh_quantization" || e == "EXT_meshopt_compression")
            return "needs the extension " + Quoted(e, 64) + ", which is not supported";
    return {};
}

// The nodes the walk starts from: the default scene's, the first scene's
// where none is the default, every node that is no other's child where there
// is no scene.
std::vector<int> Roots(const tinygltf::Model& model, Builder& builder) {
    if (!model.scenes.empty()) {
        if (model.scenes.size() > 1) builder.Warn("scenes other than the default");
        const bool given = model.defaultScene >= 0 && std::size_t(model.defaultScene) < model.scenes.size();
        return model.scenes[given ? std::size_t(model.defaultScene) : 0].nodes;
    }
    std::vector<bool> child(model.nodes.size(), false);
    for (const tinygltf::Node& n : model.nodes)
        for (const int c : n.children)
            if (c >= 0 && std::size_t(c) < child.size()) child[std::size_t(c)] = true;
    std::vector<int> roots;
    for (std::size_t i = 0; i < model.nodes.size(); ++i)
        if (!child[i]) roots.push_back(int(i));
    return roots;
}

void AddMaterials(const tinygltf::Model& model, Builder& builder, Mesh& mesh) {
    for (const tinygltf::Material& m : model.materials) {
        Material ours = MaterialOf(m);
        if (!FiniteMaterial(ours)) {
            builder.Warn("materials with values that are not finite");
            ours = DefaultMaterial();
        }
        mesh.materials.push_back(ours);
    }
    if (builder.UsesDefault()) mesh.materials.push_back(DefaultMaterial());
}

}  // namespace

LoadResult LoadGltfBytes(const std::string& path, std::string_view bytes, bool binary, const LoadOptions& options) {
    if (bytes.empty()) return Refuse(path, "empty file");
    tinygltf::Model model;
    FilePolicy policy;
    const std::string error = Parse(path, bytes, binary, options, model, policy);
    if (!error.empty()) return Refuse(path, error);

    LoadResult result;
    LoadedScene& scene = result.scene.emplace();
    Builder builder(path, model, options.maxTriangles, scene);
    WarnMaterials(model, builder);
    for (const int root : Roots(model, builder)) {
        const std::string walkError = builder.Walk(root, kIdentity, 0);
        if (!walkError.empty()) return Refuse(path, walkError);
    }
    if (policy.refusedImage) builder.Warn("textures");
    for (const std::string& r : policy.refused)
        scene.warnings.push_back(path + ": refused to read '" + Quoted(r) +
                                 "': external files must lie in the model's folder");
    if (scene.mesh.faces.empty()) return Refuse(path, "no faces");
    AddMaterials(model, builder, scene.mesh);
    if (builder.camera) {
        scene.camera = CameraOf(model.cameras[std::size_t(builder.camera->second)], builder.camera->first, scene.mesh);
        if (!scene.camera) builder.Warn("cameras under a flat transform or with values that are not finite");
    }
    return result;
}

}  // namespace lumbox
