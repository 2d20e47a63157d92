#pragma once

// Reading OBJ and MTL text the way tinyobjloader does, for the first pass and
// for the plain parser, which must see the same lines, tokens and numbers.

#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>
#include <algorithm>

namespace lumbox::obj_text {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Calls visit(line, number) for each line without its ending, until visit
// returns false. A lone "\r" ends a line too, as the parser reads it.
template <class Visit>
inline void ForEachLine(std::string_view text, Visit&& visit) {
    const char* p = text.data();
    const char* end = p + text.size();
    std::size_t number = 0;
    while (p < end) {
        const char* newline = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
        const char* stop = newline ? newline : end;
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', std::size_t(stop - p)));
        const char* next;
        if (cr && cr + 1 < stop) {
            stop = cr;  // a lone carriage return
            next = cr + 1;
        } else {
            if (cr) stop = cr;  // "\r\n", or "\r" at the end
            next = newline ? newline + 1 : end;
        }
        if (!visit(std::string_view(p, std::size_t(stop - p)), ++number)) return;
        p = next;
    }
}

// The tokens of a statement: runs of characters other than space and tab.
class Tokens {
public:
    explicit Tokens(std::string_view rest) : m_rest(rest) {}
    bool Next(std::string_view& token) {
        std::size_t i = 0;
        while (i < m_rest.size() && IsBlank(m_rest[i])) ++i;
        std::size_t j = i;
        while (j < m_rest.size() && !IsBlank(m_rest[j])) ++j;
        token = m_rest.substr(i, j - i);
        m_rest.remove_prefix(j);
        return !token.empty();
    }

private:
    std::string_view m_rest;
};

// s starts with keyword and a blank.
inline bool Starts(std::string_view s, const char* keyword) {
    const std::size_t n = std::strlen(keyword);
    return s.size() > n && s.compare(0, n, keyword) == 0 && IsBlank(s[n]);
}

// A number as tinyobjloader's parser reads it, operation for operation, so
// that both parsers give the same bits: the mantissa gathered digit by digit
// in double, each decimal digit scaled by a table of powers of ten up to
// 10^-7 and by pow beyond, the exponent applied as ldexp(m * 5^e, e). s must
// be a whole number by the first pass's rule (IsWholeNumber), which keeps
// the exponent within int.
inline double ParseObjNumber(std::string_view s) {
    static const double kPowers[] = {1.0, 0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001, 0.0000001};
    std::size_t i = 0;
    const char sign = s[0] == '-' ? '-' : '+';
    if (s[0] == '+' || s[0] == '-') ++i;
    double mantissa = 0.0;
    while (i < s.size() && IsDigit(s[i])) {
        mantissa *= 10;
        mantissa += static_cast<int>(s[i] - '0');
        ++i;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        int read = 1;
        while (i < s.size() && IsDigit(s[i])) {
            mantissa += static_cast<int>(s[i] - '0') * (read < 8 ? kPowers[read] : std::pow(10.0, -read));
            ++read;
            ++i;
        }
    }
    int exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        const char expSign = s[i] == '-' ? '-' : '+';
        if (s[i] == '+' || s[i] == '-') ++i;
        while (i < s.size() && IsDigit(s[i])) {
            exponent = exponent * 10 + static_cast<int>(s[i] - '0');
            ++i;
        }
        exponent *= expSign == '+' ? 1 : -1;
    }
    return (sign == '+' ? 1 : -1) * (exponent ? std::ldexp(mantissa * std::pow(5.0, exponent), exponent) : mantissa);
}

// Pieces of about equal size, each ending just after a "\n" (or at the end),
// so that no line is cut.
inline std::vector<std::string_view> Pieces(std::string_view text, unsigned count) {
    std::vector<std::string_view> pieces;
    std::size_t begin = 0;
    for (unsigned k = 1; k <= count && begin < text.size(); ++k) {
        std::size_t end = text.size() * k / count;
        if (k < count) {
            end = std::max(end, begin);
            const std::size_t newline = text.find('\n', end);
            end = newline == std::string_view::npos ? text.size() : newline + 1;
        }
        end = std::max(end, begin);
        pieces.push_back(text.substr(begin, end - begin));
        begin = end;
    }
    if (begin < text.size()) pieces.push_back(text.substr(begin));
    return pieces;
}

}  // namespace lumbox::obj_text
