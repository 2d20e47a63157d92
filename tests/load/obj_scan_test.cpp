#include <gtest/gtest.h>

#include <string>

#include "scene/load/obj_scan.h"

namespace lumbox {
namespace {

// About 8 MB of vertices and faces with the given line put in after
// vertex line at; the line number of line i is i + 1.
std::string BigText(const std::vector<std::pair<std::size_t, std::string>>& inserts) {
    std::string text;
    std::size_t next = 0;
    for (std::size_t i = 0; i < 400000; ++i) {
        while (next < inserts.size() && inserts[next].first == i) text += inserts[next++].second + "\n";
        text += i % 2 ? "f 1 2 3 4\n" : "v 0.123456 1.234567 -2.345678\n";
    }
    return text;
}

// The scan is cut into pieces by threads; its result must be one and the
// same, warnings in order of first appearance included.
TEST(ObjScan, SameOnAnyNumberOfThreads) {
    std::vector<std::pair<std::size_t, std::string>> inserts;
    for (int k = 0; k < 12; ++k) inserts.push_back({std::size_t(k) * 30000 + 7, "kw" + std::to_string(k % 10) + " x"});
    inserts.push_back({350001, "vt 0 0"});
    inserts.push_back({350003, "l 1 2"});
    inserts.push_back({390000, "vw 1 0 1"});
    inserts.push_back({390005, "f 1 2"});
    const std::string text = BigText(inserts);
    ASSERT_GT(text.size(), std::size_t(7) << 20);
    const ObjScan one = ScanObj(text, 1 << 16, 1);
    EXPECT_EQ(one.warnings.size(), 8u + 1 + 3);  // eight named, "further", vt, l, vw
    EXPECT_FALSE(one.plain);
    for (const unsigned threads : {2u, 7u}) {
        const ObjScan many = ScanObj(text, 1 << 16, threads);
        EXPECT_EQ(many.faceLines, one.faceLines) << threads;
        EXPECT_EQ(many.faceCorners, one.faceCorners) << threads;
        EXPECT_EQ(many.warnings, one.warnings) << threads;
        EXPECT_EQ(many.unsafeStatements, one.unsafeStatements) << threads;
        EXPECT_EQ(many.plain, one.plain) << threads;
    }
}

// Of several bad lines the first in the file is named, whichever piece
// holds it.
TEST(ObjScan, FirstBadLineInFileOrder) {
    const std::string text = BigText({{300000, "v 1 2 x"}, {380000, std::string("#\x01")}});
    for (const unsigned threads : {1u, 2u, 7u}) {
        const ObjScan scan = ScanObj(text, 1 << 16, threads);
        EXPECT_EQ(scan.check.badLine, 300001u) << threads;
        EXPECT_EQ(scan.check.problem, "'x' is not a number") << threads;
    }
}

}  // namespace
}  // namespace lumbox
