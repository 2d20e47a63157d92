#pragma once

#include <optional>
#include <string>

namespace lumbox::cli {

enum class Format { kPng, kPpm, kExr };

// The format a --format value names ("png", "ppm", "exr", in any case).
std::optional<Format> FormatNamed(const std::string& name);

// The format a file name asks for by its extension, in any case. A name
// without an extension (and "-", standard output) gives PNG; an extension that
// names no format we write gives nothing.
std::optional<Format> FormatOfPath(const std::string& path);

// "PNG", "PPM", "EXR".
const char* FormatName(Format format);

// True when the pixels are 8-bit bytes; false for EXR's 32-bit floats.
inline bool TakesBytes(Format format) { return format != Format::kExr; }

}  // namespace lumbox::cli
