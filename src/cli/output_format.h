#pragma once

#include <optional>
#include <string>

namespace lumbox::cli {

enum class Format { kPng, kPpm, kExr };

// The format a --format value or a file extension names ("png", "ppm",
// "exr", in any case).
std::optional<Format> FormatNamed(const std::string& name);

// What a file name says of its format. A name without an extension says
// nothing (kNone); an extension that is none of ours is kForeign.
struct PathFormat {
    enum Kind { kNone, kOurs, kForeign } kind;
    Format format;  // for kOurs only
};
PathFormat FormatOfPath(const std::string& path);

// "PNG", "PPM", "EXR".
const char* FormatName(Format format);

// "png", "ppm", "exr": the extension its files get, and its --format value.
const char* FormatExtension(Format format);

// How hard PNG's deflate works: zlib's levels 1, 6 and 9.
enum class PngCompression { kFast, kDefault, kBest };

// The compression a --png-compression value names ("fast", "default", "best").
std::optional<PngCompression> PngCompressionNamed(const std::string& name);

// How EXR's chunks are compressed, all of it lossless. ZIP's deflate is
// zlib's or libdeflate's at a level; the file is the same format either way.
// The default, libdeflate at level 1, is the cheapest that compresses well
// here: its higher levels save 1 to 2 % for more time, zlib at any level
// takes two to three times as long, PIZ is a sixth to a quarter smaller for
// up to three times the time.
struct ExrCodec {
    enum class Method { kNone, kRle, kZip, kPiz };
    Method method = Method::kZip;
    int level = 1;           // kZip: 1 .. 9
    bool libdeflate = true;  // kZip: libdeflate's deflate, else zlib's
};

// The codec an --exr-compression value names: "zip" (libdeflate's level 1),
// "piz", "rle" or "none".
std::optional<ExrCodec> ExrCodecNamed(const std::string& name);

// True when the pixels are 8-bit bytes; false for EXR's 32-bit floats.
inline bool TakesBytes(Format format) { return format != Format::kExr; }

}  // namespace lumbox::cli
