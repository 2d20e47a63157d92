#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include "scene/load/material_rules.h"
#include "scene/load/scene_file.h"
#include "scratch_folder.h"

namespace lumbox {
namespace {

using test::ScratchFolder;

class ObjLoad : public ScratchFolder {
protected:
    LoadedScene Load(const std::string& obj, const LoadOptions& limits = {}) {
        const LoadResult r = LoadSceneFile(Write("scene.obj", obj), limits);
        EXPECT_TRUE(r.Ok()) << r.error.message;
        return r.Ok() ? *r.scene : LoadedScene{};
    }
    // The warnings without the folder, which changes from run to run.
    std::vector<std::string> Warnings(const LoadedScene& s) {
        std::vector<std::string> out;
        for (std::string w : s.warnings) {
            const std::string folder = m_folder.string() + "/";
            if (w.compare(0, folder.size(), folder) == 0) w.erase(0, folder.size());
            out.push_back(w);
        }
        return out;
    }
};

void ExpectPosition(const Vector3& p, float x, float y, float z) {
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
    EXPECT_EQ(p.z, z);
}

void ExpectColour(const Vector4& c, float r, float g, float b) {
    EXPECT_FLOAT_EQ(c.x, r);
    EXPECT_FLOAT_EQ(c.y, g);
    EXPECT_FLOAT_EQ(c.z, b);
}

TEST_F(ObjLoad, TriangleWithoutMaterialOrNormals) {
    const LoadedScene s = Load("# one triangle\nv 0 0 0\nv 1.5 0 0\nv 0 -2.25 1e-3\nf 1 2 3\n");
    ASSERT_EQ(s.mesh.positions.size(), 3u);
    ExpectPosition(s.mesh.positions[2], 0, -2.25f, 1e-3f);
    ASSERT_EQ(s.mesh.faces.size(), 1u);
    const MeshFace& f = s.mesh.faces[0];
    EXPECT_EQ(f.position[0], 0);
    EXPECT_EQ(f.position[1], 1);
    EXPECT_EQ(f.position[2], 2);
    EXPECT_EQ(f.normal[0], -1);
    EXPECT_EQ(f.normal[1], -1);
    EXPECT_EQ(f.normal[2], -1);
    ASSERT_EQ(s.mesh.materials.size(), 1u);
    EXPECT_EQ(f.material, 0);
    ExpectColour(s.mesh.materials[0].diffuse, 0.8f, 0.8f, 0.8f);
    ExpectColour(s.mesh.materials[0].ambient, 0.08f, 0.08f, 0.08f);
    EXPECT_TRUE(s.warnings.empty());
    EXPECT_FALSE(s.camera);
    EXPECT_TRUE(s.lights.empty());
}

// Objects, groups and material switches do not reorder faces: the file's
// order is the order ties are broken in.
TEST_F(ObjLoad, FacesKeepFileOrderAcrossGroupsAndMaterials) {
    Write("m.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
    const LoadedScene s = Load(
        "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
        "o first\nf 1 2 3\nusemtl blue\nf 2 4 3\ng second\nf 1 2 4\nusemtl red\nf 1 3 4\n"
        "o third\nusemtl nothing\nf 4 3 2\n");
    ASSERT_EQ(s.mesh.faces.size(), 5u);
    const int firstCorner[] = {0, 1, 0, 0, 3};
    const int material[] = {2, 1, 1, 0, 2};  // red, blue, then the default appended
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s.mesh.faces[i].position[0], firstCorner[i]) << i;
        EXPECT_EQ(s.mesh.faces[i].material, material[i]) << i;
    }
    ASSERT_EQ(s.mesh.materials.size(), 3u);
    ExpectColour(s.mesh.materials[0].diffuse, 1, 0, 0);
    ExpectColour(s.mesh.materials[1].diffuse, 0, 0, 1);
    EXPECT_EQ(Warnings(s),
              std::vector<std::string>{"scene.obj: material 'nothing' is not defined; its faces get the default material"});
}

// A quad is cut along its shorter diagonal; ties go to the 1-3 one.
TEST_F(ObjLoad, QuadsSplitAlongTheShorterDiagonal) {
    struct Case {
        const char* corners;
        int first[3], second[3];
    } cases[] = {
        {"v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\n", {0, 1, 3}, {1, 2, 3}},         // a square-ish tie: equal diagonals
        {"v 0 0 0\nv 2 -1 0\nv 1 1 0\nv -1 2 0\n", {0, 1, 2}, {0, 2, 3}},        // 0-2 shorter
        {"v 0 0 0\nv 1 0 0\nv 4 3 0\nv 0 1 0\n", {0, 1, 3}, {1, 2, 3}},          // 1-3 shorter
    };
    for (const Case& c : cases) {
        const LoadedScene s = Load(std::string(c.corners) + "f 1 2 3 4\n");
        ASSERT_EQ(s.mesh.faces.size(), 2u) << c.corners;
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(s.mesh.faces[0].position[j], c.first[j]) << c.corners;
            EXPECT_EQ(s.mesh.faces[1].position[j], c.second[j]) << c.corners;
        }
    }
}

TEST_F(ObjLoad, PolygonsBecomeNMinusTwoTriangles) {
    const LoadedScene s = Load("v 0 0 0\nv 2 0 0\nv 3 1 0\nv 2 2 0\nv 0 2 0\nv -1 1 0\nf 1 2 3 4 5 6\nf 6 5 4 3 2\n");
    EXPECT_EQ(s.mesh.faces.size(), 4u + 3u);
}

TEST_F(ObjLoad, VertexNormalsAreUsedAndMadeUnit) {
    const LoadedScene s = Load(
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 2\nvn 0 3 4\nvn 1 0 0\n"
        "f 1//1 2//2 3//3\nf 1 2 3\nf 1//1 2 3//3\nf 3//-1 2//-2 1//-3\n");
    ASSERT_EQ(s.mesh.normals.size(), 3u);
    ExpectPosition(s.mesh.normals[0], 0, 0, 1);
    ExpectPosition(s.mesh.normals[1], 0, 0.6f, 0.8f);
    ASSERT_EQ(s.mesh.faces.size(), 4u);
    EXPECT_EQ(s.mesh.faces[0].normal[1], 1);
    EXPECT_EQ(s.mesh.faces[1].normal[0], -1);  // no normals
    EXPECT_EQ(s.mesh.faces[2].normal[0], -1);  // one corner without: flat
    EXPECT_EQ(s.mesh.faces[2].normal[2], -1);
    EXPECT_EQ(s.mesh.faces[3].normal[0], 2);   // relative indices
    EXPECT_EQ(s.mesh.faces[3].normal[2], 0);
}

TEST_F(ObjLoad, ZeroNormalMakesItsFacesFlat) {
    const LoadedScene s = Load("v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 0\nvn 0 0 1\nf 1//1 2//2 3//2\nf 1//2 2//2 3//2\n");
    ASSERT_EQ(s.mesh.normals.size(), 1u);
    EXPECT_EQ(s.mesh.faces[0].normal[0], -1);
    EXPECT_EQ(s.mesh.faces[1].normal[0], 0);
    EXPECT_EQ(Warnings(s), std::vector<std::string>{"scene.obj: normals of zero length; faces that use them are flat"});
}

TEST_F(ObjLoad, MtlRuleKeepsExporterDefaultsFromWashingOut) {
    Write("materials/look.mtl",
          "newmtl exported\nKa 1 1 1\nKd 0.8 0.8 0.8\nKs 0.5 0.5 0.5\nNs 250\n"
          "newmtl rough\nKa 0 0 0\nKd 0.2 0.4 0.6\nKs 0.1 0.1 0.1\nNs 0\n"
          "newmtl shiny\nKa 0.5 1 0\nKd 1 1 1\nNs 5000\n"
          "newmtl\nnewmtl grey\nKa 1\nKd 0.5\nKs 0.25 \n");
    const LoadedScene s = Load(
        "mtllib materials/look.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
        "usemtl exported\nf 1 2 3\nusemtl rough\nf 1 2 3\nusemtl shiny\nf 1 2 3\nusemtl grey\nf 1 2 3\n");
    ASSERT_EQ(s.mesh.materials.size(), 4u);
    const Material& exported = s.mesh.materials[0];
    ExpectColour(exported.ambient, 0.08f, 0.08f, 0.08f);
    ExpectColour(exported.diffuse, 0.8f, 0.8f, 0.8f);
    ExpectColour(exported.specular, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(exported.power, 250);
    ExpectColour(s.mesh.materials[1].ambient, 0, 0, 0);
    EXPECT_EQ(s.mesh.materials[1].power, kMinPower);
    ExpectColour(s.mesh.materials[2].ambient, 0.05f, 0.1f, 0);
    EXPECT_EQ(s.mesh.materials[2].power, kMaxPower);
    // One number stands for all three.
    ExpectColour(s.mesh.materials[3].ambient, 0.05f, 0.05f, 0.05f);
    ExpectColour(s.mesh.materials[3].diffuse, 0.5f, 0.5f, 0.5f);
    ExpectColour(s.mesh.materials[3].specular, 0.25f, 0.25f, 0.25f);
    EXPECT_TRUE(s.warnings.empty());
}

TEST_F(ObjLoad, MissingOrUnusableMtlWarnsAndUsesTheDefault) {
    Write("binary.mtl", std::string("newmtl a\nKd 1 0 0\n\x01\x02", 21));
    for (const char* lib : {"absent.mtl", "binary.mtl", "/dev/zero"}) {
        const LoadedScene s = Load(std::string("mtllib ") + lib + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\n");
        ASSERT_EQ(s.mesh.materials.size(), 1u) << lib;
        ExpectColour(s.mesh.materials[0].diffuse, 0.8f, 0.8f, 0.8f);
        const std::vector<std::string> w = Warnings(s);
        ASSERT_EQ(w.size(), 2u) << lib;
        EXPECT_NE(w[0].find(lib), std::string::npos) << w[0];
        EXPECT_NE(w[0].find("its materials are left to the default"), std::string::npos) << w[0];
        EXPECT_EQ(w[1], "scene.obj: material 'a' is not defined; its faces get the default material");
    }
}

// Finite numbers whose product under the ambient rule overflows a float (as
// the fuzzer found) are a colour that is not finite, as an infinite one is.
TEST_F(ObjLoad, AMaterialWhoseRuleOverflowsGetsTheDefault) {
    for (const char* colours : {"Ka 2e30 1 1\nKd 1e30 1 1\n", "Kd 1e39 0 0\n"}) {
        Write("big.mtl", std::string("newmtl a\n") + colours);
        const LoadedScene s = Load("mtllib big.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\n");
        ASSERT_EQ(s.mesh.materials.size(), 1u) << colours;
        ExpectColour(s.mesh.materials[0].diffuse, 0.8f, 0.8f, 0.8f);
        const std::vector<std::string> w = Warnings(s);
        ASSERT_EQ(w.size(), 1u) << colours;
        EXPECT_NE(w[0].find("material 'a' has a colour that is not finite"), std::string::npos) << w[0];
    }
}

// Every file an mtllib line names is read, each once, whether or not the
// ones before it could be.
TEST_F(ObjLoad, EveryMtlFileOfALineIsRead) {
    Write("a.mtl", "newmtl red\nKd 1 0 0\n");
    Write("b.mtl", "newmtl blue\nKd 0 0 1\n");
    const LoadedScene s = Load(
        "mtllib absent.mtl a.mtl b.mtl\nmtllib a.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
        "usemtl blue\nf 1 2 3\nusemtl red\nf 1 2 3\n");
    ASSERT_EQ(s.mesh.materials.size(), 2u);
    EXPECT_EQ(s.mesh.faces[0].material, 1);
    EXPECT_EQ(s.mesh.faces[1].material, 0);
    ExpectColour(s.mesh.materials[1].diffuse, 0, 0, 1);
    const std::vector<std::string> w = Warnings(s);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], "absent.mtl: No such file or directory; its materials are left to the default");
}

// Each kind of thing that is not supported is named once, at its first line.
TEST_F(ObjLoad, UnsupportedStatementsWarnOncePerKind) {
    Write("m.mtl", "newmtl t\nKd 1 1 1\nmap_Kd a.png\nd 0.5\nKe 1 1 1\nfoo 1\nnewmtl u\nmap_Ks b.png\nTr 0.2\nKs spectral x.rfl\n");
    const LoadedScene s = Load(
        "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl t\nf 1/1 2/2 3/3\n"
        "l 1 2\nl 2 3\np 1\ncstype bezier\ncurv 0 1 1 2\nfrob 1\nfrob 2\nv 1 1 1 0.5 0.5 0.5\n");
    EXPECT_EQ(Warnings(s), (std::vector<std::string>{
                               "scene.obj:5: texture coordinates (vt) ignored",
                               "scene.obj:10: lines (l) ignored",
                               "scene.obj:12: points (p) ignored",
                               "scene.obj:13: free-form curves and surfaces ignored",
                               "scene.obj:15: unknown statement 'frob' ignored",
                               "scene.obj:17: vertex colours and weights ignored",
                               "m.mtl: spectral and CIE XYZ colours ignored",
                               "m.mtl: textures ignored",
                               "m.mtl: transparency (d, Tr, Tf) ignored",
                               "m.mtl: emission (Ke) ignored",
                               "m.mtl: unknown statements ignored: foo",
                           }));
    EXPECT_EQ(s.mesh.faces.size(), 1u);
}

TEST_F(ObjLoad, CrlfAndLoneCarriageReturnsEndLines) {
    const LoadedScene s = Load("v 0 0 0\r\nv 1 0 0\rv 0 1 0\r\nf 1 2 3\rf 3 2 1");
    EXPECT_EQ(s.mesh.faces.size(), 2u);
}

struct BadFile {
    const char* name;
    std::string content;
    const char* message;  // after the file's path
};

// The table of bad content: one clear message with the line where there is one.
TEST_F(ObjLoad, BadContentIsRefusedWithItsLine) {
    std::string hugeFace = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
    for (int i = 0; i < 256; ++i) hugeFace += " 1";
    const BadFile cases[] = {
        {"png.obj", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), ":2: control byte 0x1A: not a text file"},
        {"empty.obj", "", ": empty file"},
        {"blank.obj", "\n\n# nothing\n", ": no faces"},
        {"nofaces.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", ": no faces"},
        {"range.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 4\n", ":5: vertex index out of range (the file has 3 vertices)"},
        {"relative.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -4\n", ":4: vertex index out of range (the file has 3 vertices)"},
        {"quadrange.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3 9\n", ":4: vertex index out of range (the file has 3 vertices)"},
        {"normal.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//2\n", ":5: normal index out of range (the file has 1 normal)"},
        {"onevertex.obj", "v 0 0 0\nf 1 2 3\n", ":2: vertex index out of range (the file has 1 vertex)"},
        {"zero.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n\nf 0 1 2\n", ":5: an index is 0 or not a number"},
        {"inf.obj", "v 0 0 0\nv 1e39 0 0\nv 0 1 0\nf 1 2 3\n", ":2: coordinate is not finite"},
        {"nan.obj", "v 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n", ":2: 'nan' is not a number"},
        {"junk.obj", "v 0 0 0\nv 1 0 0\nvn 0 0 1x\n", ":3: '1x' is not a number"},
        {"short.obj", "v 0 0\n", ":1: three coordinates expected"},
        {"vninf.obj", "v 0 0 0\nvn 0 0 1e40\n", ":2: normal is not finite"},
        {"long.obj", "v 0 0 0\n#" + std::string(1 << 20, 'x') + "\n", ":2: line longer than 65536 bytes"},
        {"corners.obj", hugeFace, ":4: a face of 256 corners; at most 255 are supported"},
    };
    for (const BadFile& c : cases) {
        const std::string path = Write(c.name, c.content);
        const LoadResult r = LoadSceneFile(path);
        ASSERT_FALSE(r.Ok()) << c.name;
        EXPECT_EQ(r.error.kind, LoadErrorKind::kContent) << c.name;
        EXPECT_EQ(r.error.message, path + c.message);
    }
}

TEST_F(ObjLoad, FaceOfFewerThanThreeCornersIsAWarning) {
    const LoadedScene s = Load("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\nf 1 2 3\nf 3\n");
    EXPECT_EQ(s.mesh.faces.size(), 1u);
    EXPECT_EQ(Warnings(s), std::vector<std::string>{"scene.obj:4: faces of fewer than three corners ignored"});
}

// Input and output errors are kept apart from bad content.
TEST_F(ObjLoad, InputErrorsAreIo) {
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    Write("folder.obj/inside", "");
    const std::string big = Write("big.obj", triangle);
    struct Case {
        std::string path;
        LoadOptions limits;
        const char* message;
    } cases[] = {
        {PathOf("absent.obj"), {}, ": No such file or directory"},
        {PathOf("folder.obj"), {}, ": is a folder, not a file"},
        {big, {std::size_t(triangle.size() - 1), 1 << 16}, ": larger than the limit of 31 bytes"},
    };
    for (const Case& c : cases) {
        const LoadResult r = LoadSceneFile(c.path, c.limits);
        ASSERT_FALSE(r.Ok()) << c.path;
        EXPECT_EQ(r.error.kind, LoadErrorKind::kIo);
        EXPECT_EQ(r.error.message, c.path + c.message);
    }
    EXPECT_TRUE(LoadSceneFile(big, {triangle.size(), 1 << 16}).Ok());  // exactly at the limit
}

TEST_F(ObjLoad, TriangleLimit) {
    const std::string path = Write("quad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
    LoadOptions limits;
    limits.maxTriangles = 2;
    EXPECT_TRUE(LoadSceneFile(path, limits).Ok());
    limits.maxTriangles = 1;
    const LoadResult r = LoadSceneFile(path, limits);
    ASSERT_FALSE(r.Ok());
    EXPECT_EQ(r.error.kind, LoadErrorKind::kContent);
    EXPECT_EQ(r.error.message, path + ": more than 1 triangles");
}

// Root reads any file, so there the check runs in a child as nobody.
TEST_F(ObjLoad, UnreadableFileIsIo) {
    const std::string path = Write("locked.obj", "v 0 0 0\n");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    ASSERT_EQ(::chmod(m_folder.c_str(), 0755), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        const LoadResult r = LoadSceneFile(path);
        const bool denied = !r.Ok() && r.error.kind == LoadErrorKind::kIo &&
                            r.error.message == path + ": Permission denied";
        ::_exit(denied ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another outcome than permission denied; 3: could not become nobody";
}

// A file that keeps growing (here a FIFO fed without end) stops at the limit
// instead of filling memory.
TEST_F(ObjLoad, EndlessInputStopsAtTheLimit) {
    std::signal(SIGPIPE, SIG_IGN);  // the writer learns of the closed end from EPIPE
    const std::string path = PathOf("endless.obj");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Held open for reading and writing, so that the loader never meets the
    // end of a FIFO that has no writer yet.
    const int keep = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(keep, 0);
    std::thread writer([&] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        const std::string lines(1 << 12, '#');
        for (int i = 0; fd >= 0 && i < 1024; ++i)
            if (::write(fd, lines.data(), lines.size()) < 0) break;
        if (fd >= 0) ::close(fd);
    });
    const LoadResult r = LoadSceneFile(path, {1 << 20, 1 << 16});
    ::close(keep);
    writer.join();
    ASSERT_FALSE(r.Ok());
    EXPECT_EQ(r.error.kind, LoadErrorKind::kIo);
    EXPECT_EQ(r.error.message, path + ": larger than the limit of 1048576 bytes");
}

}  // namespace
}  // namespace lumbox
