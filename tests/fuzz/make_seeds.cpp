// Writes the committed seed corpus: make_fuzz_seeds DIR fills DIR/object_list,
// DIR/ray_query, DIR/packet_query and DIR/mesh_bvh. The seeds start the fuzzers on the
// built-in geometry and on the awkward values, so short runs reach deep paths
// at once.
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "scene/builtin_scene.h"
#include "scene/object_record.h"

namespace {

using namespace lumbox;
using namespace lumbox::fuzz;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kDenorm = std::numeric_limits<float>::denorm_min();

RayInput In(Aim aim, Vector4 origin, Vector4 direction, float best = 10000.0f, float dist = 500.0f) {
    return {static_cast<std::uint32_t>(aim),
            {origin.x, origin.y, origin.z, origin.w},
            {direction.x, direction.y, direction.z, direction.w},
            best,
            dist};
}

const Vector4 kEye{278, 273, -800, 1};
const Vector4 kLight{278, 548.8f, 279.5f, 1};

ObjectRecord Ball(Vector4 c, float radius) {
    ObjectRecord r{};
    r.type = kSphere;
    r.material = {{0.1f, 0.2f, 0.3f, 0}, {0.5f, 0.5f, 0.5f, 0}, {0.1f, 0.1f, 0.1f, 0}, 8};
    r.centre[0] = c.x, r.centre[1] = c.y, r.centre[2] = c.z;
    r.radius = radius;
    return r;
}

ObjectRecord Tri(Vector4 a, Vector4 b, Vector4 c) {
    ObjectRecord r{};
    r.type = kTriangle;
    r.material = {{0.05f, 0.05f, 0.05f, 0}, {0.05f, 0.05f, 0.05f, 0}, {0, 0, 0, 0}, 32};
    const Vector4* v[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
        r.vertices[i][0] = v[i]->x;
        r.vertices[i][1] = v[i]->y;
        r.vertices[i][2] = v[i]->z;
    }
    return r;
}

bool Write(const std::string& path, const RayInput& in, const std::vector<ObjectRecord>& records = {}) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(&in, sizeof in, 1, f) == 1;
    if (!records.empty())
        ok = ok && std::fwrite(records.data(), sizeof(ObjectRecord), records.size(), f) == records.size();
    return std::fclose(f) == 0 && ok;
}

std::vector<ObjectRecord> Table(const ObjectRecord* records, int count) { return {records, records + count}; }

bool ObjectListSeeds(const std::string& dir) {
    auto box = Table(g_boxRecords, 12);
    auto broken = box;
    broken[5].type = 2;
    auto negative = Table(g_shortBlockRecords, 10);
    negative[0].type = -1;
    const Vector4 o{0, 0, 0, 1};
    const Vector4 z{0, 0, 1, 0};
    return Write(dir + "/box-toward-lamp", In(Aim::kAtPoint, kEye, kLight), box) &&
           Write(dir + "/short-block", In(Aim::kAtPoint, kEye, {185, 100, 169, 1}),
                 Table(g_shortBlockRecords, 10)) &&
           Write(dir + "/tall-block-shadow", In(Aim::kAtPoint, {100, 0.5f, 500, 1}, kLight, 10000, 700),
                 Table(g_tallBlockRecords, 10)) &&
           Write(dir + "/spheres", In(Aim::kNormalised, kEye, z),
                 {g_sphere1Records[0], g_sphere2Records[0]}) &&
           Write(dir + "/invalid-type-in-middle", In(Aim::kNormalised, kEye, z), broken) &&
           Write(dir + "/invalid-negative-type", In(Aim::kRaw, kEye, z), negative) &&
           Write(dir + "/empty", In(Aim::kRaw, o, z)) &&
           // Two equal spheres: the tie goes to the first; the hit at 5 equals best.
           Write(dir + "/tie-at-best", In(Aim::kRaw, o, z, 5.0f, 10.0f),
                 {Ball({0, 0, 10, 1}, 5), Ball({0, 0, 10, 1}, 5)}) &&
           Write(dir + "/inside-sphere", In(Aim::kRaw, o, z),
                 {Ball(o, 1), Tri({-1, -1, 5, 1}, {1, -1, 5, 1}, {0, 1, 5, 1})}) &&
           // Hit at exactly 99 with dist 100: inside the occlusion stretch only
           // because its upper factor is the float 0.99, just above 0.99. One winding faces the ray.
           Write(dir + "/occluder-at-99", In(Aim::kRaw, o, z, 10000.0f, 100.0f),
                 {Tri({-1, -1, 99, 1}, {1, -1, 99, 1}, {0, 1, 99, 1}),
                  Tri({-1, -1, 99, 1}, {0, 1, 99, 1}, {1, -1, 99, 1})}) &&
           Write(dir + "/odd-geometry", In(Aim::kNormalised, {1, 1, -10, 1}, z),
                 {Tri(o, {1, 1, 0, 1}, {2, 2, 0, 1}), Ball(o, 0), Ball(o, kNaN), Ball({kInf, 0, 0, 1}, kInf),
                  Tri({kDenorm, 0, 0, 1}, {0, kDenorm, 0, 1}, {0, 0, kDenorm, 1}),
                  Tri({kNaN, 0, 0, 1}, {1, kInf, 0, 1}, {-kInf, 0, 1, 1})});
}

bool RayQuerySeeds(const std::string& dir) {
    const Vector4 zero{0, 0, 0, 0};
    return Write(dir + "/primary-centre", In(Aim::kPrimary, zero, {0.5f, 0.5f, 0, 0})) &&
           Write(dir + "/primary-corner", In(Aim::kPrimary, zero, {0, 1, 0, 0})) &&
           Write(dir + "/primary-outside", In(Aim::kPrimary, zero, {-3, 7, 0, 0})) &&
           Write(dir + "/toward-sphere1", In(Aim::kAtPoint, kEye, {185.5f, 265, 169, 1})) &&
           Write(dir + "/toward-sphere2", In(Aim::kAtPoint, kEye, {368.5f, 430, 351, 1})) &&
           Write(dir + "/toward-lamp", In(Aim::kAtPoint, kEye, kLight)) &&
           Write(dir + "/floor-to-light", In(Aim::kAtPoint, {278, 0, 279.5f, 1}, kLight, 10000, 548.8f)) &&
           Write(dir + "/from-light", In(Aim::kRaw, kLight, {0, -1, 0, 0})) &&
           Write(dir + "/inside-sphere1", In(Aim::kRaw, {185.5f, 265, 169, 1}, {0, 0, 1, 0})) &&
           Write(dir + "/zero-direction", In(Aim::kRaw, kEye, zero)) &&
           Write(dir + "/denormal-direction", In(Aim::kRaw, kEye, {kDenorm, kDenorm, kDenorm, 0})) &&
           Write(dir + "/infinite-direction", In(Aim::kRaw, kEye, {0, 0, kInf, 0})) &&
           Write(dir + "/nan-origin", In(Aim::kRaw, {kNaN, 273, -800, 1}, {0, 0, 1, 0})) &&
           Write(dir + "/infinite-origin", In(Aim::kNormalised, {278, -kInf, 279.5f, 1}, {0, 1, 0, 0})) &&
           Write(dir + "/nan-best", In(Aim::kRaw, kEye, {0, 0, 1, 0}, kNaN, kNaN)) &&
           Write(dir + "/negative-zero-best", In(Aim::kRaw, kEye, {0, 0, 1, 0}, -0.0f, 0.0f)) &&
           Write(dir + "/infinite-best", In(Aim::kRaw, kEye, {0, 0, 1, 0}, kInf, kInf));
}

bool WritePacket(const std::string& path, const RayInput (&lanes)[4]) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(lanes, sizeof lanes, 1, f) == 1;
    return std::fclose(f) == 0 && ok;
}

// Four lanes each: primary rays of neighbouring pixels (the picture point in
// the direction's x and y), across a sphere's rim and the picture's corner,
// points on surfaces as shadow origins, and a lane of NaN among good ones.
bool PacketQuerySeeds(const std::string& dir) {
    const Vector4 zero{0, 0, 0, 0};
    const auto primary = [&](float a, float b, float step) {
        RayInput lanes[4];
        for (int k = 0; k < 4; ++k) lanes[k] = In(Aim::kPrimary, zero, {a + k * step, b, 0, 0});
        return WritePacket(dir + "/primary-" + std::to_string(int(a * 256)) + "-" + std::to_string(int(b * 256)),
                           lanes);
    };
    const auto from = [&](const char* name, Vector4 p0, Vector4 step, float dist) {
        RayInput lanes[4];
        for (int k = 0; k < 4; ++k) {
            const Vector4 p{p0.x + k * step.x, p0.y + k * step.y, p0.z + k * step.z, 1};
            lanes[k] = In(Aim::kAtPoint, p, kLight, 10000, dist);
        }
        return WritePacket(dir + "/" + name, lanes);
    };
    RayInput mixed[4] = {In(Aim::kPrimary, zero, {0.5f, 0.5f, 0, 0}), In(Aim::kRaw, {kNaN, 273, -800, 1}, {0, 0, 1, 0}),
                         In(Aim::kPrimary, zero, {0.51f, 0.5f, 0, 0}), In(Aim::kRaw, kEye, {0, 0, kInf, 0})};
    return primary(0.5f, 0.5f, 1.0f / 256) && primary(0.38f, 0.6f, 1.0f / 256) && primary(0.0f, 0.0f, 1.0f / 256) &&
           primary(0.7f, 0.3f, 1.0f / 64) && primary(0.62f, 0.27f, 1.0f / 256) &&
           from("floor-under-lamp", {270, 0, 270, 1}, {3, 0, 1, 0}, 548.8f) &&
           from("floor-by-block", {100, 0, 100, 1}, {2, 0, 2, 0}, 600) &&
           from("ceiling-by-lamp", {200, 548.8f, 200, 1}, {5, 0, 0, 0}, 100) &&
           from("block-side", {423, 100, 247, 1}, {10, 20, 30, 0}, 500) && WritePacket(dir + "/mixed-nan", mixed);
}

// A ray, then triangles of three corners.
bool WriteMesh(const std::string& path, const RayInput& in, const std::vector<Vector3>& corners) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(&in, sizeof in, 1, f) == 1;
    for (const Vector3& c : corners) ok = ok && std::fwrite(&c, sizeof c, 1, f) == 1;
    return std::fclose(f) == 0 && ok;
}

// Meshes where the hierarchy's boxes and ties are tested hardest: the room's
// triangles two-sided, a grid with a face given twice, needles and
// coordinates beyond the boxes' limits, faces with no area or NaN corners.
bool MeshBvhSeeds(const std::string& dir) {
    std::vector<Vector3> room;
    for (const ObjectRecord& r : Table(g_boxRecords, 12))
        for (const auto& v : r.vertices) room.push_back({v[0], v[1], v[2]});
    std::vector<Vector3> grid;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const float x = float(i), z = float(j);
            grid.insert(grid.end(), {{x, 0, z}, {x + 1, 0, z}, {x + 1, 0, z + 1}, {x, 0, z}, {x + 1, 0, z + 1}, {x, 0, z + 1}});
        }
    grid.insert(grid.end(), {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}});
    const std::vector<Vector3> odd = {{0, 1, 0}, {8, 1, 0}, {8, 1 + 0x1p-22f, 0.5f},
                                      {0x1p41f, 0, 0}, {0, 0x1p41f, 1}, {0, 0, 2},
                                      {1, 1, 1}, {2, 2, 2}, {3, 3, 3},
                                      {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                                      {kNaN, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                      {-1, -1, 5}, {1, -1, 5}, {0, 1, 5}};
    return WriteMesh(dir + "/room-two-sided", In(Aim::kAtPoint, kLight, kEye), room) &&
           WriteMesh(dir + "/room-from-eye", In(Aim::kAtPoint, kEye, {278, 0, 279.5f, 1}, 10000, 900), room) &&
           WriteMesh(dir + "/grid-shared-edge", In(Aim::kAtPoint, {1, 2, 0.5f, 1}, {1, 0, 1, 1}, 10000, 3), grid) &&
           WriteMesh(dir + "/grid-along-edge", In(Aim::kRaw, {-1, 0, 1, 1}, {1, 0, 0, 0}), grid) &&
           WriteMesh(dir + "/odd-faces", In(Aim::kNormalised, {0.2f, 0.1f, -3, 1}, {0, 0, 1, 0}), odd) &&
           WriteMesh(dir + "/empty", In(Aim::kRaw, {0, 0, 0, 1}, {0, 0, 1, 0}), {});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir + "/object_list", error);
    std::filesystem::create_directories(dir + "/ray_query", error);
    std::filesystem::create_directories(dir + "/packet_query", error);
    std::filesystem::create_directories(dir + "/mesh_bvh", error);
    if (!ObjectListSeeds(dir + "/object_list") || !RayQuerySeeds(dir + "/ray_query") ||
        !PacketQuerySeeds(dir + "/packet_query") || !MeshBvhSeeds(dir + "/mesh_bvh")) {
        std::perror("make_fuzz_seeds");
        return 1;
    }
    return 0;
}
