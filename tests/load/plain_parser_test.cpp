#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scene/load/obj_loader.h"
#include "scene/load/obj_polygons.h"

namespace lumbox {
namespace {

template <class T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// The plain parser and tinyobjloader, on the same text, give the same scene
// bit for bit, or the same error; on any number of threads.
// plainTakesIt: whether the plain parser is meant to take the text itself.
void ExpectSameAsTinyObj(const std::string& text, unsigned threads, bool plainTakesIt) {
    ObjPolygons polygons;
    EXPECT_EQ(ParsePlainObj(text, ScanObj(text, 1 << 16), threads, polygons), plainTakesIt);
    LoadOptions general;
    general.plainParser = false;
    LoadOptions plain;
    plain.threads = threads;
    const LoadResult a = LoadObjText("t.obj", text, general);
    const LoadResult b = LoadObjText("t.obj", text, plain);
    ASSERT_EQ(a.Ok(), b.Ok()) << a.error.message << " | " << b.error.message;
    if (!a.Ok()) {
        EXPECT_EQ(a.error.message, b.error.message);
        return;
    }
    const Mesh& x = a.scene->mesh;
    const Mesh& y = b.scene->mesh;
    EXPECT_TRUE(SameBytes(x.positions, y.positions));
    EXPECT_TRUE(SameBytes(x.normals, y.normals));
    EXPECT_TRUE(SameBytes(x.faces, y.faces));
    EXPECT_TRUE(SameBytes(x.materials, y.materials));
    EXPECT_EQ(a.scene->warnings, b.scene->warnings);
}

// Numbers of every form the first pass lets through, where the two parsers
// would part if either rounded differently: long decimals past the table of
// powers, exponents, signs, leading and trailing dots, values that round to
// float subnormals, the largest floats.
const char* const kNumbers[] = {
    "0",           "-0",          "+0.0",          ".5",         "-.25",        "7.",          "1e0",
    "1E+3",        "-2.5e-3",     "123456789012",  "0.1",        "0.2",         "0.3",         "3.14159265358979",
    "1.00000005",  "0.999999999", "1e-38",         "1.4e-45",    "-7e-46",      "3.4028234e38", "3.40282356e38",
    "16777217",    "1.5e-7",      "9.87654321e12", "0.000123456", "000012.5",   "1e-300",      "2.2250738585072014e-308",
};

TEST(PlainParser, NumbersReadAsTinyObjReadsThem) {
    std::string text;
    for (const char* x : kNumbers)
        for (const char* y : {"0", "1.25", "-3e2"}) text += std::string("v ") + x + " " + y + " " + x + "\n";
    for (const char* x : kNumbers) text += std::string("vn ") + x + " 1 " + x + "\n";
    const std::size_t n = sizeof kNumbers / sizeof kNumbers[0];
    for (std::size_t i = 1; i + 2 <= 3 * n; ++i)
        text += "f " + std::to_string(i) + "//1 " + std::to_string(i + 1) + "//2 " + std::to_string(i + 2) + "//" +
                std::to_string(1 + i % n) + "\n";
    ExpectSameAsTinyObj(text, 1, true);
}

// Statements and index forms of the plain subset, and texts that leave it or
// that tinyobjloader refuses.
TEST(PlainParser, SameScenesAndErrorsAsTinyObj) {
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\nvn 0 0 0\nvt 0 0\nvt 1 1\n";
    const struct {
        std::string text;
        bool plain;
    } cases[] = {
        {square + "f 1 2 3 4\n", true},
        {square + "o a\ng b\ns 1\nf 1/1 2/2 3/1\nf 1/1/1 2/2/1 3/1/1 4/2/1\nf -4//-2 -3//-2 -2//-2\ns off\n", true},
        {square + "f 1//2 2//2 3//2\n", true},                    // a zero normal
        {square + "f 1//-3 2//1 3//1\n", true},                   // a normal before the first: -1, flat
        {square + "\tf  1 2\t 3  \r\nf 4 3 2 1\rf 1 3 4", true},  // blanks, line ends, no last newline
        {square + "f 1 2 5\n", true},                             // out of range, refused after either parse
        {square + "f 1//1 2//1 3//9\n", true},
        {square + "f 1 2 -5\n", true},
        {square + "f 1 2 3 4 1 2 3\n", true},
        {"v 1e39 0 0\nv 0 0 0\nv 0 1 0\nf 1 2 3\n", true},
        {square + "f 1 2 0\n", false},                            // tinyobjloader's own error
        {square + "f 1 2 3/\n", false},
        {square + "f 1 2 +3\n", false},
        {square + "f 1 2 3x\n", false},
        {square + "f 1 2\nf 1 2 3\n", false},
        {square + "usemtl x\nf 1 2 3\n", false},
        {square + "v 1 2 3 4\nf 1 2 3\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ExpectSameAsTinyObj(c.text, 1, c.plain);
    }
}

// A file large enough to be cut into pieces gives the same scene on 1, 2
// and 7 threads as tinyobjloader on one.
TEST(PlainParser, SameOnAnyNumberOfThreads) {
    std::string text;
    const int n = 700;
    char line[96];
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, "v %.7f %.6f %.9f\nvn 0 %.3f 1\n", i / 7.0, j / 3.0, (i * j) % 11 / 13.0,
                          (i - j) / 100.0);
            text += line;
        }
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const int a = j * n + i + 1;
            if ((i + j) % 3 == 0) std::snprintf(line, sizeof line, "f %d %d %d %d\n", a, a + 1, a + n + 1, a + n);
            else std::snprintf(line, sizeof line, "f %d//%d %d//%d -%d//-1\n", a, a, a + 1, a + 1, 1 + (i % 5));
            text += line;
        }
    ASSERT_GT(text.size(), std::size_t(7) << 20);  // a piece a thread for seven
    for (const unsigned threads : {1u, 2u, 7u}) {
        SCOPED_TRACE(threads);
        ExpectSameAsTinyObj(text, threads, true);
    }
}

}  // namespace
}  // namespace lumbox
