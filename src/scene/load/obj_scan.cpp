#include "scene/load/obj_scan.h"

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
    void AddUnknown(std::size_t line, std::string_view keyword) {
        constexpr std::size_t kMaxNamed = 8;
        const std::string name(keyword.substr(0, 32));
        if (m_unknown.count(name)) return;
        if (m_unknown.size() == kMaxNamed) {
            Add(line, "further unknown statements");
            return;
        }
        m_unknown.insert(name);
        Add(line, "unknown statement '" + name + "'");
    }
    std::vector<std::string> Take() { return std::move(m_warnings); }

private:
    std::set<std::string> m_seen;
    std::set<std::string> m_unknown;
    std::vector<std::string> m_warnings;
};

std::string_view Keyword(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && !IsBlank(s[n])) ++n;
    return s.substr(0, n);
}

}  // namespace

TextCheck CheckText(std::string_view text, std::size_t maxLineBytes) {
    TextCheck result;
    ForEachLine(text, [&](std::string_view line, std::size_t number) {
        if (line.size() > maxLineBytes) {
            result.badLine = number;
            result.problem = "line longer than " + std::to_string(maxLineBytes) + " bytes";
            return false;
        }
        for (const char c : line) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 && c != '\t' && c != '\f' && c != '\v') {
                result.badLine = number;
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", byte);
                result.problem = std::string("control byte ") + hex + ": not a text file";
                return false;
            }
        }
        return true;
    });
    return result;
}

ObjScan ScanObj(std::string_view text, std::size_t maxLineBytes) {
    ObjScan scan;
    scan.check = CheckText(text, maxLineBytes);
    if (scan.check.badLine) return scan;
    IgnoredKinds ignored;
    ForEachLine(text, [&](std::string_view line, std::size_t number) {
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
