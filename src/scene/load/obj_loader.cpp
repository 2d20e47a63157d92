#include "scene/load/obj_loader.h"

#include <tiny_obj_loader.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <streambuf>

#include "scene/load/file_bytes.h"
#include "scene/load/material_rules.h"
#include "scene/load/obj_scan.h"
#include "scene/load/triangulate.h"

namespace lumbox {
namespace {

// Lets the parser read the text in place: a 50 MB file is not copied again.
class MemoryBuffer : public std::streambuf {
public:
    explicit MemoryBuffer(std::string_view text) {
        char* begin = const_cast<char*>(text.data());  // only ever read
        setg(begin, begin, begin + text.size());
    }
};

std::string Folder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

LoadResult Refuse(const std::string& path, std::size_t line, const std::string& what) {
    LoadResult result;
    result.error = {LoadErrorKind::kContent,
                    path + (line ? ":" + std::to_string(line) : std::string()) + ": " + what};
    return result;
}

// The kinds of MTL statements that do not reach our material, each named
// once per MTL file.
void WarnIgnoredMtl(const std::string& mtlPath, const std::vector<tinyobj::material_t>& materials,
                    std::size_t first, std::vector<std::string>& warnings) {
    bool textures = false, transparency = false, emission = false, physical = false;
    std::set<std::string> unknown;
    for (std::size_t i = first; i < materials.size(); ++i) {
        const tinyobj::material_t& m = materials[i];
        for (const std::string* name :
             {&m.ambient_texname, &m.diffuse_texname, &m.specular_texname, &m.specular_highlight_texname,
              &m.bump_texname, &m.displacement_texname, &m.alpha_texname, &m.reflection_texname,
              &m.roughness_texname, &m.metallic_texname, &m.sheen_texname, &m.emissive_texname,
              &m.normal_texname})
            textures = textures || !name->empty();
        transparency = transparency || m.dissolve != 1 || m.transmittance[0] != 0 || m.transmittance[1] != 0 ||
                       m.transmittance[2] != 0;
        emission = emission || m.emission[0] != 0 || m.emission[1] != 0 || m.emission[2] != 0;
        physical = physical || m.roughness != 0 || m.metallic != 0 || m.sheen != 0 || m.clearcoat_thickness != 0 ||
                   m.clearcoat_roughness != 0 || m.anisotropy != 0 || m.anisotropy_rotation != 0;
        for (const auto& entry : m.unknown_parameter) unknown.insert(entry.first);
    }
    if (textures) warnings.push_back(mtlPath + ": textures ignored");
    if (transparency) warnings.push_back(mtlPath + ": transparency (d, Tr, Tf) ignored");
    if (emission) warnings.push_back(mtlPath + ": emission (Ke) ignored");
    if (physical) warnings.push_back(mtlPath + ": physically based parameters (Pr, Pm, Ps, Pc) ignored");
    if (!unknown.empty()) {
        std::string names;
        for (const std::string& name : unknown) names += (names.empty() ? "" : ", ") + name.substr(0, 32);
        warnings.push_back(mtlPath + ": unknown statements ignored: " + names);
    }
}

// Reads each mtllib file once, relative to the OBJ's folder, through the
// same size and line limits; a file that cannot be used is a warning and
// its materials stay undefined.
class MtlReader : public tinyobj::MaterialReader {
public:
    MtlReader(std::string folder, const LoadLimits& limits, std::vector<std::string>& warnings)
        : m_folder(std::move(folder)), m_limits(limits), m_warnings(warnings) {}

    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* names, std::string*, std::string*) override {
        const std::string path = !name.empty() && name[0] == '/' ? name : m_folder + name;
        FileBytes file = ReadFileBytes(path, m_limits.maxFileBytes, /*regularOnly=*/true);
        if (!file.bytes) return Skip(file.error.message);
        const TextCheck check = CheckText(*file.bytes, m_limits.maxLineBytes);
        if (check.badLine) return Skip(path + ":" + std::to_string(check.badLine) + ": " + check.problem);
        MemoryBuffer buffer(*file.bytes);
        std::istream stream(&buffer);
        const std::size_t first = materials->size();
        std::string ignoredWarnings;
        tinyobj::LoadMtl(names, materials, &stream, &ignoredWarnings, nullptr);
        const MtlScan scan = ScanMtl(*file.bytes);
        for (const MtlScan::SingleValue& single : scan.singleValues) {
            if (first + single.material >= materials->size()) continue;
            tinyobj::material_t& m = (*materials)[first + single.material];
            float* colour = single.colour == 0 ? m.ambient : single.colour == 1 ? m.diffuse : m.specular;
            colour[1] = colour[2] = colour[0];
        }
        if (scan.otherColourSpaces) m_warnings.push_back(path + ": spectral and CIE XYZ colours ignored");
        WarnIgnoredMtl(path, *materials, first, m_warnings);
        return true;
    }

private:
    bool Skip(const std::string& why) {
        m_warnings.push_back(why + "; its materials are left to the default");
        return true;  // the parser's own "failed to load" warning would say it twice
    }

    std::string m_folder;
    const LoadLimits& m_limits;
    std::vector<std::string>& m_warnings;
};

// Each "material [ 'x' ] not found" of the parser, once per name.
void WarnUndefinedMaterials(const std::string& path, const std::string& parserWarnings,
                            std::vector<std::string>& warnings) {
    std::set<std::string> seen;
    std::istringstream lines(parserWarnings);
    std::string line;
    const std::string head = "material [ '", tail = "' ] not found";
    while (std::getline(lines, line)) {
        if (line.compare(0, head.size(), head) != 0) continue;
        const std::size_t end = line.find(tail, head.size());
        if (end == std::string::npos) continue;
        const std::string name = line.substr(head.size(), end - head.size());
        if (seen.insert(name).second)
            warnings.push_back(path + ": material '" + name.substr(0, 64) +
                               "' is not defined; its faces get the default material");
    }
}

// The line a parser error names, as "... line 12.)".
std::size_t ParserErrorLine(const std::string& error) {
    const std::size_t at = error.rfind("line ");
    if (at == std::string::npos) return 0;
    return std::size_t(std::strtoul(error.c_str() + at + 5, nullptr, 10));
}

bool Finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Unit normals in double, rounded once; -1 for those of no direction.
std::vector<std::int32_t> AddNormals(const std::vector<float>& raw, Mesh& mesh, bool& anyZero) {
    std::vector<std::int32_t> remap(raw.size() / 3, -1);
    for (std::size_t i = 0; i < remap.size(); ++i) {
        const double x = raw[3 * i], y = raw[3 * i + 1], z = raw[3 * i + 2];
        const double length = std::sqrt(x * x + y * y + z * z);
        if (!(length > 0) || !std::isfinite(length)) {
            anyZero = true;
            continue;
        }
        remap[i] = std::int32_t(mesh.normals.size());
        mesh.normals.push_back({float(x / length), float(y / length), float(z / length)});
    }
    return remap;
}

struct FaceContext {
    const std::vector<std::int32_t>& normalRemap;
    std::int32_t defaultMaterial;
};

// Adds one polygon's triangles; the error message when an index is out of
// range.
std::string AddPolygon(const FaceContext& c, const tinyobj::index_t* corners, std::size_t count, int material,
                       Mesh& mesh, std::vector<std::int32_t>& positions, std::vector<std::int32_t>& normals,
                       std::vector<std::array<std::uint32_t, 3>>& triangles) {
    const auto vertexCount = std::int64_t(mesh.positions.size());
    const auto normalCount = std::int64_t(c.normalRemap.size());
    positions.clear();
    normals.clear();
    bool smooth = true;
    for (std::size_t k = 0; k < count; ++k) {
        const tinyobj::index_t& corner = corners[k];
        if (corner.vertex_index < 0 || corner.vertex_index >= vertexCount)
            return "vertex index out of range (the file has " + std::to_string(vertexCount) + " vertices)";
        if (corner.normal_index >= normalCount || corner.normal_index < -1)
            return "normal index out of range (the file has " + std::to_string(normalCount) + " normals)";
        positions.push_back(corner.vertex_index);
        const std::int32_t normal = corner.normal_index < 0 ? -1 : c.normalRemap[std::size_t(corner.normal_index)];
        smooth = smooth && normal >= 0;
        normals.push_back(normal);
    }
    triangles.clear();
    Triangulate(mesh.positions, positions.data(), count, triangles);
    for (const auto& t : triangles) {
        MeshFace face;
        for (int j = 0; j < 3; ++j) {
            face.position[j] = positions[t[j]];
            face.normal[j] = smooth ? normals[t[j]] : -1;
        }
        face.material = material < 0 ? c.defaultMaterial : material;
        mesh.faces.push_back(face);
    }
    return {};
}

}  // namespace

LoadResult LoadObjText(const std::string& path, std::string_view text, const LoadLimits& limits) {
    if (text.empty()) return Refuse(path, 0, "empty file");
    ObjScan scan = ScanObj(text, limits.maxLineBytes);
    if (scan.check.badLine) return Refuse(path, scan.check.badLine, scan.check.problem);
    for (std::size_t i = 0; i < scan.faceCorners.size(); ++i)
        if (scan.faceCorners[i] > kMaxFaceCorners)
            return Refuse(path, scan.faceLines[i],
                          "a face of " + std::to_string(scan.faceCorners[i]) + " corners; at most " +
                              std::to_string(kMaxFaceCorners) + " are supported");

    LoadedScene scene;
    std::vector<std::string>& warnings = scene.warnings;
    for (const std::string& w : scan.warnings) warnings.push_back(path + ":" + w);

    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> fileMaterials;
    std::string parserWarnings, parserError;
    std::string defused;
    if (!scan.unsafeStatements.empty()) {
        defused.assign(text);
        for (const std::size_t at : scan.unsafeStatements) defused[at] = '#';
    }
    MemoryBuffer buffer(defused.empty() ? text : std::string_view(defused));
    std::istream stream(&buffer);
    MtlReader mtl(Folder(path), limits, warnings);
    if (!tinyobj::LoadObj(&attrib, &shapes, &fileMaterials, &parserWarnings, &parserError, &stream, &mtl,
                          /*triangulate=*/false, /*default_vcols_fallback=*/false))
        return Refuse(path, ParserErrorLine(parserError), "an index is 0 or not a number");
    WarnUndefinedMaterials(path, parserWarnings, warnings);

    Mesh& mesh = scene.mesh;
    const std::vector<float>& v = attrib.vertices;
    for (std::size_t i = 0; i + 2 < v.size(); i += 3) {
        if (!Finite3(&v[i])) return Refuse(path, LineOfStatement(text, "v", i / 3), "coordinate is not finite");
        mesh.positions.push_back({v[i], v[i + 1], v[i + 2]});
    }
    const std::vector<float>& vn = attrib.normals;
    for (std::size_t i = 0; i + 2 < vn.size(); i += 3)
        if (!Finite3(&vn[i])) return Refuse(path, LineOfStatement(text, "vn", i / 3), "normal is not finite");
    bool zeroNormals = false;
    const std::vector<std::int32_t> normalRemap = AddNormals(vn, mesh, zeroNormals);
    if (zeroNormals) warnings.push_back(path + ": normals of zero length; faces that use them are flat");

    for (const tinyobj::material_t& m : fileMaterials) {
        if (!Finite3(m.ambient) || !Finite3(m.diffuse) || !Finite3(m.specular) || !std::isfinite(m.shininess)) {
            warnings.push_back(path + ": material '" + m.name.substr(0, 64) +
                               "' has a colour that is not finite; the default is used instead");
            mesh.materials.push_back(DefaultMaterial());
        } else {
            mesh.materials.push_back(MaterialFromMtl(m.ambient, m.diffuse, m.specular, m.shininess));
        }
    }
    const auto defaultMaterial = std::int32_t(mesh.materials.size());
    bool usesDefault = false;

    // The parser drops faces of fewer than three corners; the scan lines the
    // rest up with theirs.
    std::size_t statement = 0;
    std::size_t firstDegenerate = 0;
    const auto nextPolygon = [&]() -> std::size_t {
        while (statement < scan.faceCorners.size() && scan.faceCorners[statement] < 3) {
            if (!firstDegenerate) firstDegenerate = scan.faceLines[statement];
            ++statement;
        }
        return statement++;
    };
    const FaceContext context{normalRemap, defaultMaterial};
    std::vector<std::int32_t> positions, normals;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    for (const tinyobj::shape_t& shape : shapes) {
        const tinyobj::mesh_t& m = shape.mesh;
        std::size_t offset = 0;
        for (std::size_t f = 0; f < m.num_face_vertices.size(); ++f) {
            const std::size_t k = nextPolygon();
            if (k >= scan.faceCorners.size() || (scan.faceCorners[k] & 0xFF) != m.num_face_vertices[f] ||
                offset + scan.faceCorners[k] > m.indices.size())
                return Refuse(path, 0, "faces could not be matched with their lines");
            const std::size_t count = scan.faceCorners[k];
            const int material = m.material_ids[f] < defaultMaterial ? m.material_ids[f] : -1;
            usesDefault = usesDefault || material < 0;
            const std::string error =
                AddPolygon(context, &m.indices[offset], count, material, mesh, positions, normals, triangles);
            if (!error.empty()) return Refuse(path, scan.faceLines[k], error);
            offset += count;
        }
    }
    if (nextPolygon() < scan.faceCorners.size()) return Refuse(path, 0, "faces could not be matched with their lines");
    if (firstDegenerate) warnings.push_back(path + ":" + std::to_string(firstDegenerate) +
                                            ": faces of fewer than three corners ignored");
    if (mesh.faces.empty()) return Refuse(path, 0, "no faces");
    if (usesDefault) mesh.materials.push_back(DefaultMaterial());

    LoadResult result;
    result.scene = std::move(scene);
    return result;
}

}  // namespace lumbox
