#include "scene/load/obj_loader.h"

#include <tiny_obj_loader.h>

#include <array>
#include <cmath>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <streambuf>

#include "scene/load/file_bytes.h"
#include "scene/load/material_rules.h"
#include "scene/load/obj_polygons.h"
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
        constexpr std::size_t kMaxNamed = 8;
        std::string names;
        std::size_t named = 0;
        for (const std::string& name : unknown)
            if (named++ < kMaxNamed) names += (names.empty() ? "" : ", ") + name.substr(0, 32);
        if (unknown.size() > kMaxNamed) names += " and " + std::to_string(unknown.size() - kMaxNamed) + " more";
        warnings.push_back(mtlPath + ": unknown statements ignored: " + names);
    }
}

// Reads each mtllib file once, relative to the OBJ's folder, through the
// same size and line options; a file that cannot be used is a warning and
// its materials stay undefined. It tells the parser that no file was read:
// the parser stops at the first file of an mtllib line that was, and every
// file the line names is to be read.
class MtlReader : public tinyobj::MaterialReader {
public:
    MtlReader(std::string folder, const LoadOptions& options, std::vector<std::string>& warnings)
        : m_folder(std::move(folder)), m_options(options), m_warnings(warnings) {}

    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* names, std::string*, std::string*) override {
        const std::string path = !name.empty() && name[0] == '/' ? name : m_folder + name;
        if (!m_read.insert(path).second) return false;
        FileBytes file = ReadFileBytes(path, m_options.maxFileBytes, /*regularOnly=*/true);
        if (!file.bytes) return Skip(file.error.message);
        const TextCheck check = CheckText(*file.bytes, m_options.maxLineBytes);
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
        return false;
    }

private:
    bool Skip(const std::string& why) {
        m_warnings.push_back(why + "; its materials are left to the default");
        return false;
    }

    std::string m_folder;
    const LoadOptions& m_options;
    std::vector<std::string>& m_warnings;
    std::set<std::string> m_read;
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

// Reads the text with tinyobjloader into polygons; false with the line and
// the message when it refuses it.
bool ParseWithTinyObj(const std::string& path, std::string_view text, const ObjScan& scan, const LoadOptions& options,
                      std::vector<std::string>& warnings, std::vector<tinyobj::material_t>& fileMaterials,
                      ObjPolygons& out, std::size_t& errorLine, std::string& error) {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::string parserWarnings, parserError;
    std::string defused;
    if (!scan.unsafeStatements.empty()) {
        defused.assign(text);
        for (const std::size_t at : scan.unsafeStatements) defused[at] = '#';
    }
    MemoryBuffer buffer(defused.empty() ? text : std::string_view(defused));
    std::istream stream(&buffer);
    MtlReader mtl(Folder(path), options, warnings);
    bool parsed = false;
    try {
        parsed = tinyobj::LoadObj(&attrib, &shapes, &fileMaterials, &parserWarnings, &parserError, &stream, &mtl,
                                  /*triangulate=*/false, /*default_vcols_fallback=*/false);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        error = "the parser could not read the file";
        return false;
    }
    if (!parsed) {
        errorLine = ParserErrorLine(parserError);
        error = "an index is 0 or not a number";
        return false;
    }
    WarnUndefinedMaterials(path, parserWarnings, warnings);
    out.vertices = std::move(attrib.vertices);
    out.normals = std::move(attrib.normals);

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
    error = "faces could not be matched with their lines";
    out.polygonStart.assign(1, 0);
    for (const tinyobj::shape_t& shape : shapes) {
        const tinyobj::mesh_t& m = shape.mesh;
        std::size_t offset = 0;
        for (std::size_t f = 0; f < m.num_face_vertices.size(); ++f) {
            const std::size_t k = nextPolygon();
            if (k >= scan.faceCorners.size() || (scan.faceCorners[k] & 0xFF) != m.num_face_vertices[f] ||
                offset + scan.faceCorners[k] > m.indices.size())
                return false;
            const std::size_t count = scan.faceCorners[k];
            for (std::size_t c = 0; c < count; ++c) {
                out.cornerVertex.push_back(m.indices[offset + c].vertex_index);
                out.cornerNormal.push_back(m.indices[offset + c].normal_index);
            }
            offset += count;
            out.polygonStart.push_back(std::uint32_t(out.cornerVertex.size()));
            out.polygonLine.push_back(scan.faceLines[k]);
            out.polygonMaterial.push_back(m.material_ids[f]);
        }
    }
    if (nextPolygon() < scan.faceCorners.size()) return false;
    error.clear();
    if (firstDegenerate)
        warnings.push_back(path + ":" + std::to_string(firstDegenerate) + ": faces of fewer than three corners ignored");
    return true;
}

// "1 vertex", "0 vertices", "3 vertices".
std::string Counted(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The first bad index of a polygon, or empty.
std::string CheckCorners(const ObjPolygons& polygons, std::size_t p, std::int64_t vertexCount,
                         std::int64_t normalCount) {
    for (std::uint32_t c = polygons.polygonStart[p]; c < polygons.polygonStart[p + 1]; ++c) {
        if (polygons.cornerVertex[c] < 0 || polygons.cornerVertex[c] >= vertexCount)
            return "vertex index out of range (the file has " + Counted(vertexCount, "vertex", "vertices") + ")";
        if (polygons.cornerNormal[c] >= normalCount || polygons.cornerNormal[c] < -1)
            return "normal index out of range (the file has " + Counted(normalCount, "normal", "normals") + ")";
    }
    return {};
}

// The triangles of polygons[begin, end) into faces from faceStart[begin] on;
// the first polygon with a bad index and why, or end.
std::size_t AddTriangles(const ObjPolygons& polygons, const std::vector<std::int32_t>& normalRemap,
                         std::int32_t defaultMaterial, const std::vector<std::size_t>& faceStart,
                         std::size_t begin, std::size_t end, Mesh& mesh, std::string& error) {
    std::vector<std::array<std::uint32_t, 3>> triangles;
    const auto vertexCount = std::int64_t(mesh.positions.size());
    const auto normalCount = std::int64_t(normalRemap.size());
    for (std::size_t p = begin; p < end; ++p) {
        error = CheckCorners(polygons, p, vertexCount, normalCount);
        if (!error.empty()) return p;
        const std::uint32_t first = polygons.polygonStart[p];
        const std::size_t count = polygons.polygonStart[p + 1] - first;
        const std::int32_t* corners = &polygons.cornerVertex[first];
        bool smooth = true;
        for (std::size_t c = 0; c < count; ++c) {
            const std::int32_t n = polygons.cornerNormal[first + c];
            smooth = smooth && n >= 0 && normalRemap[std::size_t(n)] >= 0;
        }
        const std::int32_t material = polygons.polygonMaterial[p] >= 0 && polygons.polygonMaterial[p] < defaultMaterial
                                          ? polygons.polygonMaterial[p]
                                          : defaultMaterial;
        triangles.clear();
        Triangulate(mesh.positions, corners, count, triangles);
        MeshFace* face = &mesh.faces[faceStart[p]];
        for (const auto& t : triangles) {
            for (int j = 0; j < 3; ++j) {
                face->position[j] = corners[t[j]];
                face->normal[j] = smooth ? normalRemap[std::size_t(polygons.cornerNormal[first + t[j]])] : -1;
            }
            face->material = material;
            ++face;
        }
    }
    return end;
}

using Refusal = std::optional<LoadError>;

Refusal RefusalAt(const std::string& path, std::size_t line, const std::string& what) {
    return Refuse(path, line, what).error;
}

// The positions as they are and the normals made unit; remap takes a vn
// index to its place among the unit normals, or -1.
Refusal AddPositionsAndNormals(const std::string& path, std::string_view text, const ObjPolygons& polygons,
                               Mesh& mesh, std::vector<std::int32_t>& remap, std::vector<std::string>& warnings) {
    const std::vector<float>& v = polygons.vertices;
    mesh.positions.resize(v.size() / 3);
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        if (!Finite3(&v[3 * i])) return RefusalAt(path, LineOfStatement(text, "v", i), "coordinate is not finite");
        mesh.positions[i] = {v[3 * i], v[3 * i + 1], v[3 * i + 2]};
    }
    const std::vector<float>& vn = polygons.normals;
    for (std::size_t i = 0; i + 2 < vn.size(); i += 3)
        if (!Finite3(&vn[i])) return RefusalAt(path, LineOfStatement(text, "vn", i / 3), "normal is not finite");
    bool zeroNormals = false;
    remap = AddNormals(vn, mesh, zeroNormals);
    if (zeroNormals) warnings.push_back(path + ": normals of zero length; faces that use them are flat");
    return std::nullopt;
}

void AddMaterials(const std::string& path, const std::vector<tinyobj::material_t>& fileMaterials, Mesh& mesh,
                  std::vector<std::string>& warnings) {
    for (const tinyobj::material_t& m : fileMaterials) {
        const bool given_finite =
            Finite3(m.ambient) && Finite3(m.diffuse) && Finite3(m.specular) && std::isfinite(m.shininess);
        const Material ours = given_finite ? MaterialFromMtl(m.ambient, m.diffuse, m.specular, m.shininess) : Material{};
        if (!given_finite || !FiniteMaterial(ours)) {
            warnings.push_back(path + ": material '" + m.name.substr(0, 64) +
                               "' has a colour that is not finite; the default is used instead");
            mesh.materials.push_back(DefaultMaterial());
        } else {
            mesh.materials.push_back(ours);
        }
    }
}

// n corners give n - 2 triangles, so each polygon's place is known and the
// polygons are cut in parallel, in ranges, into the file's order. The
// default material goes last, where a face uses it. The first bad polygon
// in the file's order is the one refused.
Refusal AddFaces(const std::string& path, const ObjPolygons& polygons, const std::vector<std::int32_t>& remap,
                 unsigned threads, Mesh& mesh) {
    const auto defaultMaterial = std::int32_t(mesh.materials.size());
    const std::size_t count = polygons.polygonLine.size();
    std::vector<std::size_t> faceStart(count + 1, 0);
    bool usesDefault = false;
    for (std::size_t p = 0; p < count; ++p) {
        faceStart[p + 1] = faceStart[p] + (polygons.polygonStart[p + 1] - polygons.polygonStart[p]) - 2;
        usesDefault = usesDefault || polygons.polygonMaterial[p] < 0 || polygons.polygonMaterial[p] >= defaultMaterial;
    }
    mesh.faces.resize(faceStart.back());
    const unsigned useful = LoadThreads(threads, count, std::size_t(1) << 16);
    std::vector<std::size_t> failed(useful, count);
    std::vector<std::string> why(useful);
    const std::size_t parts = ForRanges(count, useful, [&](std::size_t part, std::size_t begin, std::size_t end) {
        failed[part] = AddTriangles(polygons, remap, defaultMaterial, faceStart, begin, end, mesh, why[part]);
        if (failed[part] == end) failed[part] = count;
    });
    for (std::size_t part = 0; part < parts; ++part)
        if (failed[part] < count) return RefusalAt(path, polygons.polygonLine[failed[part]], why[part]);
    if (mesh.faces.empty()) return RefusalAt(path, 0, "no faces");
    if (usesDefault) mesh.materials.push_back(DefaultMaterial());
    return std::nullopt;
}

}  // namespace

LoadResult LoadObjText(const std::string& path, std::string_view text, const LoadOptions& options) {
    if (text.empty()) return Refuse(path, 0, "empty file");
    ObjScan scan = ScanObj(text, options.maxLineBytes, options.threads);
    if (scan.check.badLine) return Refuse(path, scan.check.badLine, scan.check.problem);
    for (std::size_t i = 0; i < scan.faceCorners.size(); ++i)
        if (scan.faceCorners[i] > kMaxFaceCorners)
            return Refuse(path, scan.faceLines[i],
                          "a face of " + std::to_string(scan.faceCorners[i]) + " corners; at most " +
                              std::to_string(kMaxFaceCorners) + " are supported");
    std::size_t triangles = 0;
    for (const std::uint32_t corners : scan.faceCorners) triangles += corners >= 3 ? corners - 2 : 0;
    if (triangles > options.maxTriangles)
        return Refuse(path, 0, "more than " + std::to_string(options.maxTriangles) + " triangles");

    LoadResult result;
    result.scene.emplace();
    LoadedScene& scene = *result.scene;
    for (const std::string& w : scan.warnings) scene.warnings.push_back(path + ":" + w);
    ObjPolygons polygons;
    std::vector<tinyobj::material_t> fileMaterials;
    if (!options.plainParser || !ParsePlainObj(text, scan, options.threads, polygons)) {
        polygons = ObjPolygons{};
        std::size_t line = 0;
        std::string error;
        if (!ParseWithTinyObj(path, text, scan, options, scene.warnings, fileMaterials, polygons, line, error))
            return Refuse(path, line, error);
    }
    std::vector<std::int32_t> remap;
    Refusal refusal = AddPositionsAndNormals(path, text, polygons, scene.mesh, remap, scene.warnings);
    AddMaterials(path, fileMaterials, scene.mesh, scene.warnings);
    if (!refusal) refusal = AddFaces(path, polygons, remap, options.threads, scene.mesh);
    if (refusal) {
        result.scene.reset();
        result.error = *refusal;
    }
    return result;
}

}  // namespace lumbox
