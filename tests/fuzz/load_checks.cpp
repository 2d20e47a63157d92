#include "load_checks.h"

#include <cmath>

#include "fuzz_checks.h"

namespace lumbox::fuzz {
namespace {

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const Vector4& v) { return Finite(Vector3{v.x, v.y, v.z}); }

void CheckMesh(const Mesh& mesh) {
    Require(!mesh.faces.empty(), "a loaded scene has no faces");
    for (const Vector3& p : mesh.positions) Require(Finite(p), "a position is not finite");
    for (const Vector3& n : mesh.normals) {
        Require(Finite(n), "a normal is not finite");
        const double length = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
        Require(std::fabs(length - 1) < 1e-6, "a normal is not of unit length");
    }
    for (const Material& m : mesh.materials)
        Require(Finite(m.ambient) && Finite(m.diffuse) && Finite(m.specular) && std::isfinite(m.power),
                "a material is not finite");
    for (const MeshFace& f : mesh.faces) {
        const bool flat = f.normal[0] == -1;
        for (int j = 0; j < 3; ++j) {
            Require(f.position[j] >= 0 && std::size_t(f.position[j]) < mesh.positions.size(),
                    "a position index is out of range");
            Require((f.normal[j] == -1) == flat, "a face is partly flat");
            Require(flat || std::size_t(f.normal[j]) < mesh.normals.size(), "a normal index is out of range");
        }
        Require(f.material >= 0 && std::size_t(f.material) < mesh.materials.size(), "a material index is out of range");
    }
}

}  // namespace

void CheckLoadResult(const LoadResult& result, const std::string& path) {
    if (!result.Ok()) {
        const std::string& m = result.error.message;
        Require(m.compare(0, path.size(), path) == 0 && m.size() > path.size() + 2, "an error does not name the file");
        Require(m.find('\n') == std::string::npos, "an error is more than one line");
        return;
    }
    const LoadedScene& s = *result.scene;
    CheckMesh(s.mesh);
    if (s.camera) {
        const CameraSettings& c = *s.camera;
        Require(Finite(c.eye) && Finite(c.lookAt) && Finite(c.up) && std::isfinite(c.fovDegrees) &&
                    std::isfinite(c.zNear) && std::isfinite(c.zFar),
                "a camera is not finite");
    }
    for (const PointLight& l : s.lights)
        Require(Finite(l.position) && Finite(l.colour) && std::isfinite(l.intensity), "a light is not finite");
    for (const std::string& w : s.warnings) Require(w.find('\n') == std::string::npos, "a warning is more than one line");
}

}  // namespace lumbox::fuzz
