// The triangle test the room and meshes share: the same bits on both, apart
// from the side rule, and the normal every face is given.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../support/float_bits.h"
#include "../support/records.h"
#include "accel/block_test.h"
#include "accel/face_by_face.h"
#include "mesh_cases.h"
#include "scene/builtin_scene.h"
#include "scene/object_list.h"
#include "scene/scene_object.h"

namespace lumbox {
namespace {

using namespace testing_mesh;

Triangle MakeTriangle(const ObjectRecord& r) {
    Triangle t;
    t.InitFromRecord(r);
    return t;
}

Mesh AsMesh(const Triangle& t) {
    Mesh mesh;
    AddFace(mesh, {t.m_vertices[0].x, t.m_vertices[0].y, t.m_vertices[0].z},
            {t.m_vertices[1].x, t.m_vertices[1].y, t.m_vertices[1].z},
            {t.m_vertices[2].x, t.m_vertices[2].y, t.m_vertices[2].z});
    return mesh;
}

// Every room triangle as a mesh face: from the front the mesh's answer is
// Triangle::Intersect's, bit for bit; from the back only the mesh is hit,
// with the same normal.
TEST(TriangleSides, RoomTrianglesAsMeshFaces) {
    std::vector<Triangle> room;
    for (const auto& [records, count] :
         {std::pair{g_boxRecords, 12}, {g_shortBlockRecords, 10}, {g_tallBlockRecords, 10}})
        for (int i = 0; i < count; ++i) room.push_back(MakeTriangle(records[i]));
    int front = 0, back = 0;
    for (const Triangle& t : room) {
        const Mesh mesh = AsMesh(t);
        const MeshBvh bvh(mesh, 1);
        const Vector4& n = t.m_normal;
        const Vector4 centre{(t.m_vertices[0].x + t.m_vertices[1].x + t.m_vertices[2].x) / 3,
                             (t.m_vertices[0].y + t.m_vertices[1].y + t.m_vertices[2].y) / 3,
                             (t.m_vertices[0].z + t.m_vertices[1].z + t.m_vertices[2].z) / 3, 1};
        for (float side : {1.0f, -1.0f}) {
            const Vector4 origin{centre.x + side * 50 * n.x + 3, centre.y + side * 50 * n.y - 2,
                                 centre.z + side * 50 * n.z + 1, 1};
            const auto between = [&](const Vector4& a) {
                return Vector4{(centre.x + a.x) / 2, (centre.y + a.y) / 2, (centre.z + a.z) / 2, 1};
            };
            for (const Vector4& target : {centre, between(t.m_vertices[0]), between(t.m_vertices[2])}) {
                const Vector4 d = Toward(origin, target);
                Vector4 tn{-7, -7, -7, -7}, tp = tn;
                const float tt = t.Intersect(tn, tp, origin, d);
                MeshHit hit{-7, {-7, -7, -7, -7}, {-7, -7, -7, -7}};
                const float tm = FindNearestFaceByFace(mesh, 1e30f, hit, PreparedRay(origin, d));
                MeshHit fast = hit;
                EXPECT_EQ(Bits(tm), Bits(bvh.FindNearest(1e30f, fast, origin, d)));
                if (side > 0) {
                    // The front: the room's rule and the mesh's agree.
                    ASSERT_NE(tt, kMiss);
                    EXPECT_EQ(Bits(tt), Bits(tm));
                    EXPECT_EQ(Bits(tp.x), Bits(hit.point.x));
                    EXPECT_EQ(Bits(tp.y), Bits(hit.point.y));
                    EXPECT_EQ(Bits(tp.z), Bits(hit.point.z));
                    EXPECT_EQ(Bits(tn.x), Bits(hit.normal.x));
                    EXPECT_EQ(Bits(tn.y), Bits(hit.normal.y));
                    EXPECT_EQ(Bits(tn.z), Bits(hit.normal.z));
                    ++front;
                } else {
                    // The back: only the mesh is hit, with the same normal.
                    EXPECT_EQ(tt, kMiss);
                    ASSERT_EQ(hit.face, 0);
                    EXPECT_EQ(Bits(n.x), Bits(hit.normal.x));
                    EXPECT_EQ(Bits(n.y), Bits(hit.normal.y));
                    EXPECT_EQ(Bits(n.z), Bits(hit.normal.z));
                    ++back;
                }
            }
        }
    }
    EXPECT_EQ(front, 96);
    EXPECT_EQ(back, 96);
}

// Rays whose direction lies within the parallel limit of the plane miss from
// either side; just beyond it they hit from either side.
TEST(TriangleSides, ParallelLimitOnBothSides) {
    const Triangle t = MakeTriangle(testing_records::TriangleRecord({0, 0, 0}, {0, 0, 10}, {10, 0, 0}));
    ASSERT_EQ(std::fabs(t.m_normal.y), 1.0f);
    const Mesh mesh = AsMesh(t);
    struct Case {
        float dy;
        bool hits;
    };
    for (const Case& c : std::vector<Case>{{-2e-5f, true}, {2e-5f, true}, {-0.5e-5f, false}, {0.5e-5f, false}}) {
        const float dx = std::sqrt(1 - c.dy * c.dy);
        const Vector4 d{dx, c.dy, 0, 0};
        // From far enough away along the ray that the plane lies ahead.
        const Vector4 origin{1 - 5 * dx, -5 * c.dy, 1, 1};
        MeshHit hit{};
        const bool hit_ = FindNearestFaceByFace(mesh, 1e30f, hit, PreparedRay(origin, d)) < 1e30f;
        EXPECT_EQ(hit_, c.hits) << c.dy;
    }
}

// The normal is the cross product of the edges rounded to float and then
// normalised: for this face GCC 12's vectoriser, unchecked, squared one
// component before its rounding (see Narrow). The reference forms every
// rounding through volatile floats; the four-lane form must agree.
TEST(TriangleSides, NormalRoundsTheCrossProductFirst) {
    const Vector4 v[3] = {{0x1.0a203cp+4f, 0x1.3413bap+4f, 0x1.f9506p+4f, 1},
                          {0x1.d9ae8p+3f, 0x1.62c20cp+4f, 0x1.0fcd6ep+5f, 1},
                          {0x1.2349d8p+4f, 0x1.418414p+4f, 0x1.e16ceep+4f, 1}};
    volatile float ax = v[2].x - v[0].x, ay = v[2].y - v[0].y, az = v[2].z - v[0].z;
    volatile float bx = v[1].x - v[0].x, by = v[1].y - v[0].y, bz = v[1].z - v[0].z;
    volatile float cx = float(double(ay) * bz - double(az) * by);
    volatile float cy = float(double(az) * bx - double(ax) * bz);
    volatile float cz = float(double(ax) * by - double(ay) * bx);
    const double s = (double(cx) * cx + double(cy) * cy) + double(cz) * cz;
    const double length = std::sqrt(s);
    const Vector4 n = TriangleNormalOf(v);
    EXPECT_EQ(Bits(n.x), Bits(float(cx / length)));
    EXPECT_EQ(Bits(n.y), Bits(float(cy / length)));
    EXPECT_EQ(Bits(n.z), Bits(float(cz / length)));

    TriangleBlock b{};
    for (int c = 0; c < 3; ++c) b.v[c][0] = Splat(v[c].x), b.v[c][1] = Splat(v[c].y), b.v[c][2] = Splat(v[c].z);
    const BlockFaces faces(b);
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(Bits(faces.n.x[lane]), Bits(n.x));
        EXPECT_EQ(Bits(faces.n.y[lane]), Bits(n.y));
        EXPECT_EQ(Bits(faces.n.z[lane]), Bits(n.z));
    }
}

}  // namespace
}  // namespace lumbox
