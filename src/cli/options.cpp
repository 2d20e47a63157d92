#include "cli/options.h"

#include <cstring>

namespace lumbox::cli {
namespace {

// Plain decimal digits only: a sign, spaces or a suffix are mistakes the user
// should hear about, not something strtol may quietly accept.
bool ParseCount(const char* text, int lo, int hi, int& out) {
    if (*text == '\0') return false;
    long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        if (value > hi) return false;  // also keeps value from overflowing
    }
    if (value < lo) return false;
    out = int(value);
    return true;
}

ParseResult Refuse(std::string why) {
    ParseResult r;
    r.action = Action::kUsageError;
    r.error = std::move(why);
    return r;
}

}  // namespace

ParseResult ParseOptions(int argc, const char* const* argv) {
    ParseResult result;
    Options& o = result.options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            result.action = Action::kHelp;
            return result;
        }
        if (arg == "--version") {
            result.action = Action::kVersion;
            return result;
        }
        if (arg == "--sha256") {
            o.sha256 = true;
            continue;
        }
        if (arg != "-o" && arg != "--scale" && arg != "--repeat") {
            return Refuse("unknown option '" + arg + "'");
        }
        if (i + 1 == argc) return Refuse(arg + " needs a value");
        const char* value = argv[++i];
        if (arg == "-o") {
            if (*value == '\0') return Refuse("-o needs a file name");
            o.output = value;
        } else if (arg == "--scale") {
            if (!ParseCount(value, 1, kMaxScale, o.scale)) {
                return Refuse("--scale takes a whole number from 1 to 16, not '" +
                              std::string(value) + "'");
            }
        } else {
            if (!ParseCount(value, 1, kMaxRepeat, o.repeat)) {
                return Refuse("--repeat takes a whole number from 1 to 100000, not '" +
                              std::string(value) + "'");
            }
            o.timing = true;
        }
    }
    return result;
}

const char* UsageText() {
    return "usage: lumbox-render [-o FILE] [--scale N] [--repeat N] [--sha256] [--help] [--version]\n"
           "  -o FILE     write the picture to FILE (default lumbox.png); a name ending\n"
           "              in .ppm gives binary PPM, any other name PNG\n"
           "  --scale N   enlarge each pixel to an N x N block, N from 1 to 16\n"
           "  --repeat N  render N times and report the median and fastest time\n"
           "  --sha256    print the SHA-256 of the 262,144 frame-buffer bytes\n"
           "  --help      show this text\n"
           "  --version   show the version\n";
}

}  // namespace lumbox::cli
