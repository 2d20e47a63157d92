#include "cli/output_format.h"

namespace lumbox::cli {
namespace {

std::string Lower(std::string s) {
    for (char& ch : s) {
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    }
    return s;
}

}  // namespace

std::optional<Format> FormatNamed(const std::string& name) {
    const std::string n = Lower(name);
    if (n == "png") return Format::kPng;
    if (n == "ppm") return Format::kPpm;
    if (n == "exr") return Format::kExr;
    return std::nullopt;
}

std::optional<Format> FormatOfPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    // A leading dot makes a hidden name, not an extension.
    if (dot == std::string::npos || dot <= base) return Format::kPng;
    return FormatNamed(path.substr(dot + 1));
}

const char* FormatName(Format format) {
    switch (format) {
    case Format::kPng: return "PNG";
    case Format::kPpm: return "PPM";
    case Format::kExr: return "EXR";
    }
    return "?";
}

}  // namespace lumbox::cli
