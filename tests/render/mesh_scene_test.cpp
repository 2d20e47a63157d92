// A loaded mesh through the whole render path: the same bits on any number
// of threads, through the hierarchy as face by face, shaded two-sided.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../support/whole_picture.h"
#include "open/open_scene.h"
#include "render/picture_job.h"
#include "render/scene_mesh.h"
#include "render/shade_ray.h"

namespace lumbox {
namespace {

// A cube with normals at its corners (smooth shading) in a red material, on
// a floor without normals in the default material, and a triangle that
// stands through the cube's top, so that faces cross and cast shadows.
constexpr const char* kObj = R"(mtllib cube.mtl
v -1 0 -1
v 1 0 -1
v 1 2 -1
v -1 2 -1
v -1 0 1
v 1 0 1
v 1 2 1
v -1 2 1
vn -0.57735 -0.57735 -0.57735
vn 0.57735 -0.57735 -0.57735
vn 0.57735 0.57735 -0.57735
vn -0.57735 0.57735 -0.57735
vn -0.57735 -0.57735 0.57735
vn 0.57735 -0.57735 0.57735
vn 0.57735 0.57735 0.57735
vn -0.57735 0.57735 0.57735
usemtl red
f 1//1 2//2 3//3 4//4
f 5//5 8//8 7//7 6//6
f 1//1 5//5 6//6 2//2
f 2//2 6//6 7//7 3//3
f 3//3 7//7 8//8 4//4
f 5//5 1//1 4//4 8//8
usemtl
v -0.5 1.5 0
v 0.5 1.5 0
v 0 3.5 0.3
f 9 10 11
)";

// The floor: a grid of n x n quads over -4 .. 4 at y = 0, its vertices after
// the first `before`, enough faces for the hierarchy to have inner nodes.
std::string FloorGrid(int n, int before) {
    std::string text;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            text += "v " + std::to_string(-4.0 + 8.0 * i / n) + " 0 " + std::to_string(-4.0 + 8.0 * j / n) + "\n";
    const auto at = [&](int i, int j) { return std::to_string(before + 1 + j * (n + 1) + i); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            text += "f " + at(i, j) + " " + at(i, j + 1) + " " + at(i + 1, j + 1) + " " + at(i + 1, j) + "\n";
    return text;
}

constexpr const char* kMtl = "newmtl red\nKa 1 1 1\nKd 0.8 0.2 0.1\nKs 0.5 0.5 0.5\nNs 40\n";

class MeshScene : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Write("cube.obj", (kObj + FloorGrid(12, 11)).c_str());
        Write("cube.mtl", kMtl);
    }

    void Write(const char* name, const char* text) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(text), qint64(std::strlen(text)));
    }

    Scene Open(int threads) {
        OpenOptions options;
        options.threads = threads;
        OpenedScene opened = OpenScene(dir.filePath(QStringLiteral("cube.obj")).toStdString(), options);
        EXPECT_TRUE(opened.Ok()) << opened.error.message;
        return std::move(*opened.scene);
    }

    QTemporaryDir dir;
};

// Every float of both pictures, by its bits.
void ExpectSameBits(const std::vector<float>& a, const std::vector<float>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << what;
}

TEST_F(MeshScene, TakesTheSamplePathAndHitsTheMesh) {
    const Scene scene = Open(1);
    ASSERT_TRUE(scene.mesh);
    EXPECT_EQ(scene.lists.Count(), 0);
    const PictureJob job(scene, 64, 48, 1, false);
    EXPECT_EQ(job.TilePath(), PictureJob::Path::kSamples);
    // The framed model fills the middle of the picture; the corner sees the background.
    const std::vector<float> image = testing_picture::RenderJob(job, 1);
    const std::size_t centre = (std::size_t(24) * 64 + 32) * 3, corner = 0;
    EXPECT_NE(std::memcmp(&image[centre], &kLoadedBackground, 3 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(&image[corner], &kLoadedBackground, 3 * sizeof(float)), 0);
}

TEST_F(MeshScene, TheSameBitsOnOneTwoAndSevenThreads) {
    // The hierarchy built and the picture rendered on each count.
    const Scene one = Open(1);
    const std::vector<float> reference = testing_picture::RenderJob(PictureJob(one, 97, 61, 3, false), 1);
    for (int threads : {2, 7}) {
        const Scene scene = Open(threads);
        ExpectSameBits(testing_picture::RenderJob(PictureJob(scene, 97, 61, 3, false), threads), reference,
                       threads == 2 ? "2 threads" : "7 threads");
    }
}

TEST_F(MeshScene, TheHierarchyGivesThePictureOfTheFaceByFaceSearch) {
    Scene bvh = Open(4);
    Scene faces = Open(1);
    ASSERT_GT(bvh.mesh->bvh.Nodes().size(), 1u);  // the walk is tested, not only loose faces
    faces.mesh = std::make_shared<const SceneMesh>(bvh.mesh->mesh, 1, MeshSearch::kFaceByFace);
    const struct {
        const char* what;
        Vector3 eye, lookAt;
    } cameras[] = {
        {"framed", bvh.camera.eye, bvh.camera.lookAt},
        {"close and oblique", {2.5f, 2.8f, 3.1f}, {0, 1, 0}},
        {"inside the cube", {0.2f, 1.0f, 0.1f}, {1, 1.2f, 0.3f}},
        {"below the floor, at the faces' backs", {0.3f, -3, 0.2f}, {0, 0, 0}},
        {"along the floor's plane", {-6, 0, 0.5f}, {0, 0, 0}},
    };
    for (const auto& c : cameras) {
        CameraSettings camera = bvh.camera;
        camera.eye = c.eye;
        camera.lookAt = c.lookAt;
        FitPlanes(bvh, c.eye);
        FitPlanes(faces, c.eye);
        const PictureJob a(bvh, 80, 60, 2, false, camera), b(faces, 80, 60, 2, false, camera);
        ExpectSameBits(testing_picture::RenderJob(a, 3), testing_picture::RenderJob(b, 3), c.what);
    }
}

// The smooth cube's pictures, frozen as the code first gave them: the float
// bits of every pixel, unclamped, hashed. The shading normals' blend and the
// shadow rays' lift from the smooth faces may be reworked for speed, never
// for a different picture. One camera sees the cube's lit and unlit sides
// with the triangle's shadow on its top, the other looks up from inside.
TEST_F(MeshScene, TheSmoothCubesPicturesStayFrozen) {
    Scene scene = Open(2);
    const struct {
        const char* what;
        Vector3 eye, lookAt;
        const char* sha256;
    } cameras[] = {
        {"close and oblique", {2.5f, 2.8f, 3.1f}, {0, 1, 0},
         "d9d363a22e44beff3b7e8f7f2ccc8f84a33eee2be2222ad4b285a6b8df484d72"},
        {"inside the cube", {0.2f, 1.0f, 0.1f}, {1, 1.2f, 0.3f},
         "2a239eaf795495232dfe4f15c4128c0bc2de99a29eb15fb8eb0c0979f60d1f8f"},
    };
    for (const auto& c : cameras) {
        CameraSettings camera = scene.camera;
        camera.eye = c.eye;
        camera.lookAt = c.lookAt;
        FitPlanes(scene, c.eye);
        const std::vector<float> image = testing_picture::RenderJob(PictureJob(scene, 96, 72, 3, false, camera), 3);
        const QByteArrayView bytes(reinterpret_cast<const char*>(image.data()),
                                   qsizetype(image.size() * sizeof(float)));
        EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString(), c.sha256)
            << c.what;
    }
}

TEST_F(MeshScene, ShadingNormalsFaceTheRay) {
    const Scene scene = Open(1);
    const Mesh& mesh = scene.mesh->mesh;
    const Vector4 down{0, -1, 0, 0}, up{0, 1, 0, 0};
    // Each ray straight down or up onto a point of a face: the normal shaded
    // with is of unit length and faces where the ray came from.
    const struct {
        const char* what;
        Vector4 origin, direction;
        bool smooth;
    } rays[] = {
        {"the floor from above", {3, 5, 3, 1}, down, false},
        {"the floor from below", {3, -5, 3, 1}, up, false},
        {"the cube's top from above", {0.5f, 5, 0.25f, 1}, down, true},
        {"the cube's bottom from inside", {0.5f, 1, 0.25f, 1}, down, true},
    };
    for (const auto& r : rays) {
        MeshHit hit{};
        const PreparedRay ray(r.origin, r.direction);
        ASSERT_LT(FindNearestOnMesh(*scene.mesh, 1e4f, hit, ray), 1e4f) << r.what;
        const Vector4 n = ShadingNormal(mesh, hit, r.direction);
        EXPECT_LT(Dot3(n, r.direction), 0.0f) << r.what;
        EXPECT_NEAR(Length3(n), 1.0f, 1e-6f) << r.what;
        // A smooth normal leans with the corners' normals; a flat one is the face's.
        const bool leans = std::fabs(n.x) > 1e-3f || std::fabs(n.z) > 1e-3f;
        EXPECT_EQ(leans, r.smooth) << r.what;
    }
}

}  // namespace
}  // namespace lumbox
