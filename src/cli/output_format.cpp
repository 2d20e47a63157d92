#include "cli/output_format.h"

namespace lumbox::cli {
namespace {

struct FormatEntry {
    Format format;
    const char* extension;  // also the --format value
    const char* name;
};

constexpr FormatEntry kFormats[] = {
    {Format::kPng, "png", "PNG"},
    {Format::kPpm, "ppm", "PPM"},
    {Format::kExr, "exr", "EXR"},
};

// ASCII only: the rule must not change with the user's locale.
std::string Lower(std::string s) {
    for (char& ch : s) {
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    }
    return s;
}

const FormatEntry& EntryOf(Format format) {
    for (const FormatEntry& e : kFormats) {
        if (e.format == format) return e;
    }
    return kFormats[0];
}

}  // namespace

std::optional<Format> FormatNamed(const std::string& name) {
    const std::string lower = Lower(name);
    for (const FormatEntry& e : kFormats) {
        if (lower == e.extension) return e.format;
    }
    return std::nullopt;
}

PathFormat FormatOfPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    // A leading dot makes a hidden name, not an extension.
    if (dot == std::string::npos || dot <= base) return {PathFormat::kNone, Format::kPng};
    const std::optional<Format> f = FormatNamed(path.substr(dot + 1));
    if (!f) return {PathFormat::kForeign, Format::kPng};
    return {PathFormat::kOurs, *f};
}

const char* FormatName(Format format) { return EntryOf(format).name; }

const char* FormatExtension(Format format) { return EntryOf(format).extension; }

std::optional<ExrCodec> ExrCodecNamed(const std::string& name) {
    ExrCodec codec;
    if (name == "zip") return codec;
    if (name == "piz") codec.method = ExrCodec::Method::kPiz;
    else if (name == "rle") codec.method = ExrCodec::Method::kRle;
    else if (name == "none") codec.method = ExrCodec::Method::kNone;
    else return std::nullopt;
    return codec;
}

std::optional<PngCompression> PngCompressionNamed(const std::string& name) {
    if (name == "fast") return PngCompression::kFast;
    if (name == "default") return PngCompression::kDefault;
    if (name == "best") return PngCompression::kBest;
    return std::nullopt;
}

}  // namespace lumbox::cli
