#include "scene/load/obj_scan.h"

#include "scene/load/ranges.h"
#include "scene/load/obj_text.h"

#include <cstdio>
#include <cstring>
#include <set>

namespace lumbox {
namespace {

using namespace obj_text;


// A number the parser reads whole: [+-] digits [. digits] or [+-] . digits,
// then an optional exponent. Anything else it reads as 0 or as a prefix.
bool IsWholeNumber(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < s.size() && IsDigit(s[i])) ++i, ++exponent;
        // The parser gives up on exponents past int's range.
        if (exponent == 0 || exponent > 9) return false;
    }
    return i == s.size();
}

// Checks the first three tokens of a "v" or "vn" statement; tells whether
// there are more.
bool CheckTriple(std::string_view rest, std::string& problem, bool& more) {
    Tokens tokens(rest);
    std::string_view token;
    for (int k = 0; k < 3; ++k) {
        if (!tokens.Next(token)) {
            problem = "three coordinates expected";
            return false;
        }
        if (!IsWholeNumber(token)) {
            problem = "'" + std::string(token.substr(0, 32)) + "' is not a number";
            return false;
        }
    }
    more = tokens.Next(token);
    return true;
}

const char* const kCurveStatements[] = {"vp",   "cstype", "deg",  "bmat", "step", "curv", "curv2",
                                        "surf", "parm",   "trim", "hole", "scrv", "sp",   "end",
                                        "con",  "ctech",  "stech"};

// One warning for each kind of statement that does not reach the mesh, at
// its first line.
class IgnoredKinds {
public:
    void Add(std::size_t line, const std::string& kind) {
        if (m_seen.count(kind)) return;
        m_seen.insert(kind);
        m_warnings.push_back(std::to_string(line) + ": " + kind + " ignored");
    }
    void AddUnknown(std::size_t line, const std::string& keyword) {
        if (m_unknown.count(keyword)) return;
        if (m_unknown.size() == kMaxNamed) {
            Add(line, "further unknown statements");
            return;
        }
        m_unknown.insert(keyword);
        Add(line, "unknown statement '" + keyword + "'");
    }
    std::vector<std::string> Take() { return std::move(m_warnings); }

    // Unknown keywords named before the rest are counted as one.
    static constexpr std::size_t kMaxNamed = 8;

private:
    std::set<std::string> m_seen;
    std::set<std::string> m_unknown;
    std::vector<std::string> m_warnings;
};

// The first line of each kind in a piece of the text, in the order met:
// replayed piece by piece into IgnoredKinds, they give the warnings a scan of
// the whole text would. A piece keeps one unknown keyword past the named
// ones, enough to start "further unknown statements" wherever it falls.
class KindEvents {
public:
    void Add(std::size_t line, const char* kind) {
        if (m_kinds.insert(kind).second) m_events.push_back({line, false, kind});
    }
    void AddUnknown(std::size_t line, std::string_view keyword) {
        const std::string name(keyword.substr(0, 32));
        if (m_unknown.size() > IgnoredKinds::kMaxNamed || !m_unknown.insert(name).second) return;
        m_events.push_back({line, true, name});
    }
    void ReplayInto(IgnoredKinds& kinds, std::size_t lineOffset) const {
        for (const Event& e : m_events) {
            if (e.unknown) kinds.AddUnknown(lineOffset + e.line, e.text);
            else kinds.Add(lineOffset + e.line, e.text);
        }
    }

private:
    struct Event {
        std::size_t line;
        bool unknown;
        std::string text;
    };
    std::set<std::string> m_kinds;
    std::set<std::string> m_unknown;
    std::vector<Event> m_events;
};

// What a scan of one piece finds, its lines counted from 1 within it.
struct PieceScan {
    ObjScan scan;
    KindEvents kinds;
    std::size_t lines = 0;
};

std::string_view Keyword(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && !IsBlank(s[n])) ++n;
    return s.substr(0, n);
}

// The problem of a line too long or with a control byte, or empty.
std::string LineProblem(std::string_view line, std::size_t maxLineBytes) {
    if (line.size() > maxLineBytes) return "line longer than " + std::to_string(maxLineBytes) + " bytes";
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\f' && c != '\v') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", byte);
            return std::string("control byte ") + hex + ": not a text file";
        }
    }
    return {};
}

// text is the whole text, for the offsets of unsafe statements.
void ScanPiece(std::string_view text, std::string_view piece, std::size_t maxLineBytes, PieceScan& out) {
    ObjScan& scan = out.scan;
    KindEvents& ignored = out.kinds;
    ForEachLine(piece, [&](std::string_view line, std::size_t number) {
        out.lines = number;
        std::string problem = LineProblem(line, maxLineBytes);
        if (!problem.empty()) {
            scan.check = {number, std::move(problem)};
            return false;
        }
        std::size_t start = 0;
        while (start < line.size() && IsBlank(line[start])) ++start;
        const std::string_view s = line.substr(start);
        if (s.empty() || s[0] == '#') return true;
        if (Starts(s, "f")) {
            Tokens tokens(s.substr(2));
            std::string_view token;
            std::uint32_t corners = 0;
            while (tokens.Next(token)) ++corners;
            scan.faceLines.push_back(std::uint32_t(number));
            scan.faceCorners.push_back(corners);
            scan.plain = scan.plain && corners >= 3;
            return true;
        }
        if (Starts(s, "v") || Starts(s, "vn")) {
            const bool vertex = s[1] != 'n';
            bool more = false;
            if (!CheckTriple(s.substr(vertex ? 2 : 3), scan.check.problem, more)) {
                scan.check.badLine = number;
                return false;
            }
            if (vertex && more) {
                ignored.Add(number, "vertex colours and weights");
                scan.plain = false;
            }
            return true;
        }
        if (Starts(s, "g") || Starts(s, "o") || Starts(s, "s")) return true;
        // "usemtl" is matched as a prefix, as the parser does.
        if (s.compare(0, 6, "usemtl") == 0 || Starts(s, "mtllib")) {
            scan.plain = false;
            return true;
        }
        if (Starts(s, "vt")) {
            ignored.Add(number, "texture coordinates (vt)");
            return true;
        }
        scan.plain = false;
        if (Starts(s, "vw")) {
            ignored.Add(number, "skin weights (vw)");
            scan.unsafeStatements.push_back(std::size_t(s.data() - text.data()));
        } else if (Starts(s, "l")) {
            ignored.Add(number, "lines (l)");
        } else if (Starts(s, "p")) {
            ignored.Add(number, "points (p)");
        } else if (Starts(s, "t")) {
            ignored.Add(number, "tags (t)");
        } else {
            const std::string_view keyword = Keyword(s);
            bool curve = false;
            for (const char* c : kCurveStatements) curve = curve || keyword == c;
            if (curve) ignored.Add(number, "free-form curves and surfaces");
            else ignored.AddUnknown(number, keyword);
        }
        return true;
    });
}

}  // namespace

TextCheck CheckText(std::string_view text, std::size_t maxLineBytes) {
    TextCheck result;
    ForEachLine(text, [&](std::string_view line, std::size_t number) {
        result.problem = LineProblem(line, maxLineBytes);
        if (!result.problem.empty()) result.badLine = number;
        return result.problem.empty();
    });
    return result;
}

ObjScan ScanObj(std::string_view text, std::size_t maxLineBytes, unsigned threads) {
    const std::vector<std::string_view> pieces = Pieces(text, LoadThreads(threads, text.size(), kPieceBytes));
    std::vector<PieceScan> parts(pieces.size());
    ForRanges(pieces.size(), unsigned(pieces.size()), [&](std::size_t, std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) ScanPiece(text, pieces[i], maxLineBytes, parts[i]);
    });
    ObjScan scan;
    IgnoredKinds ignored;
    std::size_t offset = 0;  // lines before the piece
    for (PieceScan& part : parts) {
        const ObjScan& p = part.scan;
        if (p.check.badLine) {
            scan.check = {offset + p.check.badLine, p.check.problem};
            return scan;
        }
        for (const std::uint32_t line : p.faceLines) scan.faceLines.push_back(std::uint32_t(offset + line));
        scan.faceCorners.insert(scan.faceCorners.end(), p.faceCorners.begin(), p.faceCorners.end());
        scan.unsafeStatements.insert(scan.unsafeStatements.end(), p.unsafeStatements.begin(),
                                     p.unsafeStatements.end());
        scan.plain = scan.plain && p.plain;
        part.kinds.ReplayInto(ignored, offset);
        offset += part.lines;
    }
    scan.warnings = ignored.Take();
    return scan;
}

MtlScan ScanMtl(std::string_view text) {
    MtlScan scan;
    std::size_t defined = 0;  // materials the parser has begun, named ones only
    ForEachLine(text, [&](std::string_view line, std::size_t) {
        std::size_t start = 0;
        while (start < line.size() && IsBlank(line[start])) ++start;
        std::size_t end = line.size();
        while (end > start && IsBlank(line[end - 1])) --end;
        const std::string_view s = line.substr(start, end - start);
        if (Starts(s, "newmtl")) {
            if (s.size() > 7) ++defined;
            return true;
        }
        const char* const colours[] = {"Ka", "Kd", "Ks"};
        for (int c = 0; c < 3; ++c) {
            if (!Starts(s, colours[c])) continue;
            Tokens tokens(s.substr(3));
            std::string_view first, token;
            std::size_t count = 0;
            while (tokens.Next(token)) {
                if (count++ == 0) first = token;
            }
            if (first == "spectral" || first == "xyz") scan.otherColourSpaces = true;
            else if (count == 1 && defined > 0) scan.singleValues.push_back({defined - 1, c});
        }
        return true;
    });
    return scan;
}

std::size_t LineOfStatement(std::string_view text, std::string_view keyword, std::size_t n) {
    std::size_t found = 0;
    std::size_t seen = 0;
    ForEachLine(text, [&](std::string_view line, std::size_t number) {
        std::size_t start = 0;
        while (start < line.size() && IsBlank(line[start])) ++start;
        const std::string_view s = line.substr(start);
        if (s.size() > keyword.size() && s.compare(0, keyword.size(), keyword) == 0 &&
            IsBlank(s[keyword.size()]) && seen++ == n) {
            found = number;
            return false;
        }
        return true;
    });
    return found;
}

}  // namespace lumbox
