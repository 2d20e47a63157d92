#pragma once

#include <string>

namespace lumbox::cli {

// What the command line asks for. A field not given on the line keeps its default.
struct Options {
    std::string output = "lumbox.png";  // ".ppm" at the end (any case) selects binary PPM
    int scale = 1;                      // each pixel becomes a scale x scale block
    int repeat = 1;                     // pictures to render; the last one is written
    bool timing = false;                // --repeat given: report median and fastest
    bool sha256 = false;                // report the hash of the frame buffer's bytes
};

enum class Action { kRender, kHelp, kVersion, kUsageError };

struct ParseResult {
    Action action = Action::kRender;
    Options options;
    std::string error;  // why the line was refused, for kUsageError only
};

constexpr int kMaxScale = 16;
constexpr int kMaxRepeat = 100000;

// Reads argv[1 .. argc-1]. --help and --version win over everything after
// them; an unknown option, a missing value or a number out of range refuses
// the whole line.
ParseResult ParseOptions(int argc, const char* const* argv);

// The short usage text, ending in a newline.
const char* UsageText();

}  // namespace lumbox::cli
