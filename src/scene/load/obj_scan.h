#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumbox {

// What a first pass over an OBJ or MTL text finds, before the parser sees it.
// Lines end at "\n", "\r\n" or a lone "\r", as the parser splits them, and are
// counted from 1.
struct TextCheck {
    std::size_t badLine = 0;  // 0 when the text passed
    std::string problem;      // why line badLine fails
};

// Refuses text that cannot be a scene file: a NUL or other control byte
// (a binary file renamed) and lines longer than maxLineBytes.
TextCheck CheckText(std::string_view text, std::size_t maxLineBytes);

// The statements of an OBJ text as the parser will see them.
struct ObjScan {
    std::vector<std::uint32_t> faceLines;    // the line of each "f" statement
    std::vector<std::uint32_t> faceCorners;  // its number of corners
    std::vector<std::string> warnings;       // one for each kind of statement ignored
    // Where ignored statements start whose parsing in tinyobjloader is not
    // safe on bad input ("vw" casts any float to int): the loader turns
    // them into comments in a copy of the text before it parses.
    std::vector<std::size_t> unsafeStatements;
    TextCheck check;                         // the first malformed statement, if any
    // Only comments and v (three numbers), vn, vt, f (three corners or more),
    // o, g and s statements: the plain parser may take the text.
    bool plain = true;
};

// Also refuses a "v" or "vn" statement without three numbers, or with a
// number the parser would read as 0 (nan, inf, 1.5x). The first bad line in
// the file's order is the one named. Scanned in pieces on up to threads
// threads (0: one a core); the result does not depend on how many.
ObjScan ScanObj(std::string_view text, std::size_t maxLineBytes, unsigned threads = 1);

// What the MTL parser misreads: a colour given as one number ("Kd 0.8"
// means 0.8 0.8 0.8, the parser reads 0.8 0 0), and spectral or CIE XYZ
// colours, which it reads as black.
struct MtlScan {
    struct SingleValue {
        std::size_t material;  // among the materials the text defines, in order
        int colour;            // 0 Ka, 1 Kd, 2 Ks
    };
    std::vector<SingleValue> singleValues;
    bool otherColourSpaces = false;
};

MtlScan ScanMtl(std::string_view text);

// The line of the n-th (from 0) statement of a kind ("v", "vn"), or 0.
std::size_t LineOfStatement(std::string_view text, std::string_view keyword, std::size_t n);

}  // namespace lumbox
