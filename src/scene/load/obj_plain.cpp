#include <algorithm>
#include <cstdlib>

#include "scene/load/obj_polygons.h"
#include "scene/load/obj_text.h"

namespace lumbox {
namespace {

using namespace obj_text;

// Counts of the statements before a piece of the text.
struct Counts {
    std::size_t v = 0, vn = 0, vt = 0, f = 0;
};

enum class Kind { kOther, kVertex, kNormal, kTexture, kFace };

// The statement of a line of a plain text and what follows its keyword.
Kind Classify(std::string_view line, std::string_view& rest) {
    std::size_t start = 0;
    while (start < line.size() && IsBlank(line[start])) ++start;
    const std::string_view s = line.substr(start);
    if (Starts(s, "v")) return rest = s.substr(2), Kind::kVertex;
    if (Starts(s, "vn")) return rest = s.substr(3), Kind::kNormal;
    if (Starts(s, "vt")) return Kind::kTexture;
    if (Starts(s, "f")) return rest = s.substr(2), Kind::kFace;
    return Kind::kOther;
}

// An index as tinyobjloader's atoi and fixIndex make it, for the forms read
// the same by both: an optional minus and one to nine digits, not 0.
bool Index(std::string_view digits, std::size_t before, std::int32_t& out) {
    bool negative = false;
    if (!digits.empty() && digits[0] == '-') {
        negative = true;
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.size() > 9) return false;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (!IsDigit(c)) return false;
        value = value * 10 + (c - '0');
    }
    if (value == 0) return false;
    // A relative index is counted back from the statements before the face.
    const std::int64_t resolved = negative ? std::int64_t(before) - value : value - 1;
    if (resolved < INT32_MIN || resolved > INT32_MAX) return false;
    out = std::int32_t(resolved);
    return true;
}

// One corner: v, v/vt, v//vn or v/vt/vn.
bool Corner(std::string_view token, const Counts& c, std::int32_t& vertex, std::int32_t& normal) {
    const std::size_t first = token.find('/');
    if (!Index(token.substr(0, first), c.v, vertex)) return false;
    normal = -1;
    if (first == std::string_view::npos) return true;
    const std::size_t second = token.find('/', first + 1);
    std::int32_t unused;
    if (second != first + 1 && !Index(token.substr(first + 1, second - first - 1), c.vt, unused)) return false;
    if (second == std::string_view::npos) return true;
    return Index(token.substr(second + 1), c.vn, normal);
}

void ReadTriple(std::string_view rest, float* out) {
    Tokens tokens(rest);
    std::string_view token;
    for (int k = 0; k < 3; ++k) {
        tokens.Next(token);  // the scan made sure of three numbers
        out[k] = static_cast<float>(ParseObjNumber(token));
    }
}

// The piece's statements, read into out at the places their counts give.
bool ParsePiece(std::string_view piece, Counts c, ObjPolygons& out) {
    bool ok = true;
    ForEachLine(piece, [&](std::string_view line, std::size_t) {
        std::string_view rest;
        switch (Classify(line, rest)) {
            case Kind::kVertex: ReadTriple(rest, &out.vertices[3 * c.v++]); break;
            case Kind::kNormal: ReadTriple(rest, &out.normals[3 * c.vn++]); break;
            case Kind::kTexture: ++c.vt; break;
            case Kind::kFace: {
                Tokens tokens(rest);
                std::string_view token;
                for (std::uint32_t at = out.polygonStart[c.f]; ok && tokens.Next(token); ++at)
                    ok = Corner(token, c, out.cornerVertex[at], out.cornerNormal[at]);
                ++c.f;
                break;
            }
            case Kind::kOther: break;
        }
        return ok;
    });
    return ok;
}

Counts CountPiece(std::string_view piece) {
    Counts c;
    ForEachLine(piece, [&](std::string_view line, std::size_t) {
        std::string_view rest;
        switch (Classify(line, rest)) {
            case Kind::kVertex: ++c.v; break;
            case Kind::kNormal: ++c.vn; break;
            case Kind::kTexture: ++c.vt; break;
            case Kind::kFace: ++c.f; break;
            case Kind::kOther: break;
        }
        return true;
    });
    return c;
}

}  // namespace

bool ParsePlainObj(std::string_view text, const ObjScan& scan, unsigned threads, ObjPolygons& out) {
    if (!scan.plain) return false;
    const std::vector<std::string_view> pieces = Pieces(text, LoadThreads(threads, text.size(), kPieceBytes));
    std::vector<Counts> before(pieces.size() + 1);
    ForRanges(pieces.size(), unsigned(pieces.size()), [&](std::size_t, std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) before[i + 1] = CountPiece(pieces[i]);
    });
    for (std::size_t i = 1; i <= pieces.size(); ++i) {
        before[i].v += before[i - 1].v;
        before[i].vn += before[i - 1].vn;
        before[i].vt += before[i - 1].vt;
        before[i].f += before[i - 1].f;
    }
    const Counts& total = before.back();
    if (total.f != scan.faceCorners.size()) return false;
    out.vertices.assign(3 * total.v, 0.0f);
    out.normals.assign(3 * total.vn, 0.0f);
    out.polygonStart.resize(total.f + 1);
    out.polygonStart[0] = 0;
    for (std::size_t p = 0; p < total.f; ++p) {
        if (out.polygonStart[p] > UINT32_MAX - scan.faceCorners[p]) return false;
        out.polygonStart[p + 1] = out.polygonStart[p] + scan.faceCorners[p];
    }
    out.cornerVertex.assign(out.polygonStart.back(), 0);
    out.cornerNormal.assign(out.polygonStart.back(), -1);
    out.polygonLine = scan.faceLines;
    out.polygonMaterial.assign(total.f, -1);
    std::vector<char> ok(pieces.size(), 1);
    ForRanges(pieces.size(), unsigned(pieces.size()), [&](std::size_t, std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) ok[i] = ParsePiece(pieces[i], before[i], out);
    });
    return std::all_of(ok.begin(), ok.end(), [](char k) { return k != 0; });
}

}  // namespace lumbox
