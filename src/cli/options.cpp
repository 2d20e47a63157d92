/*
 * Turns the argument list into Options, or into one line saying why it is refused. Parser first
 * pairs option names with their values as plain text, without judging the values. ParseOptions
 * then deals with help, version and repeated options, and runs the Read functions, each of which
 * converts some of the text into Options and returns an empty string or the refusal. Their order
 * matters, because the camera check needs the size, and the format and the parts depend on each
 * other. The help text is built from the same option table and bounds that the parsing uses.
 */
#include "cli/options.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace lumbox::cli {
namespace {

std::string Range(const CountBounds& b) { return "from " + std::to_string(b.lo) + " to " + std::to_string(b.hi); }

// Plain decimal digits only: a sign, spaces, group separators or a suffix are
// mistakes the user should hear about.
bool ParseCount(std::string_view text, const CountBounds& b, int& out) {
    if (text.empty()) return false;
    long long value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return false;
        // Under a bound of 100, "250" runs through 2, 25 and 250 and is refused at its last digit.
        // Leading zeros do no harm: "007" gives 7.
        value = value * 10 + (ch - '0');
        if (value > b.hi) return false;  // also keeps value from overflowing
    }
    // The lower bound can be tested only after the last digit, since the first digits of a valid
    // number may lie below it: with a lower bound of 16, "32" starts as 3. out is written only on
    // success.
    if (value < b.lo) return false;
    out = int(value);
    return true;
}

std::string CountRefusal(const CountBounds& b, const std::string& value) {
    return std::string("--") + b.name + " takes a whole number " + Range(b) + ", not '" + value + "'";
}

// A decimal number as from_chars reads it (an optional minus, digits, a
// point, an exponent), whole and finite, rounded once to float. from_chars
// knows no locale, and without chars_format::hex no hex either; inf and nan it
// does read, and the finiteness check refuses them.
bool ParseReal(std::string_view text, float& out) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Reading must end exactly at the end of the text, so "1.5x" and "1.5 " are refused although
    // they begin with a number. Empty text fails through ec.
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return false;
    const float rounded = float(value);
    // 1e39 passes the first check as a double, but it is beyond the largest float, about 3.4e38,
    // and becomes infinite here.
    if (!std::isfinite(rounded)) return false;
    out = rounded;
    return true;
}

// "X,Y,Z": three numbers, nothing around them.
bool ParsePoint(const std::string& text, Vector3& out) {
    float v[3];
    std::string_view rest = text;
    for (int i = 0; i < 3; ++i) {
        // The last number takes all that is left instead of looking for a comma. "1,2,3,4"
        // therefore hands "3,4" to ParseReal, which stops at the comma and refuses it; "1,2" fails
        // because no second comma is found.
        const std::size_t comma = i < 2 ? rest.find(',') : rest.size();
        if (comma == std::string_view::npos || !ParseReal(rest.substr(0, comma), v[i])) return false;
        rest.remove_prefix(i < 2 ? comma + 1 : comma);
    }
    // Set only once all three numbers are read, so a refused point leaves out as it was.
    out = {v[0], v[1], v[2]};
    return true;
}

// The shortest text that reads back as v.
std::string Shortest(float v) {
    char text[32];
    // to_chars without a precision writes the shortest form that gives the same float again, so
    // 0.1f appears as 0.1 and not as 0.100000001. 32 characters are ample for any float.
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

std::string PointText(const Vector3& v) { return Shortest(v.x) + "," + Shortest(v.y) + "," + Shortest(v.z); }

// option.setting is a pointer to a member of CameraSettings. ReadCamera writes through the same
// pointer, so the default shown here and the field that is set cannot drift apart.
std::string PointHelp(const PointOption& option) {
    return std::string(option.help) + " (default " + PointText(kBuiltinCamera.*option.setting) + ")";
}

std::string AngleRange(const AngleBounds& b) {
    return "between " + Shortest(b.above) + " and " + Shortest(b.below) + ", both excluded";
}

// "N" or "WxH" (the x in either case).
bool ParseSize(const std::string& text, int& width, int& height) {
    // "640x480" splits into 640 and 480, and "512" gives 512 x 512. The split is at the first x
    // only, so "1x2x3" leaves "2x3" as the height, which ParseCount refuses.
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) {
        if (!ParseCount(text, kSideBounds, width)) return false;
        height = width;
        return true;
    }
    const std::string_view all = text;
    return ParseCount(all.substr(0, x), kSideBounds, width) && ParseCount(all.substr(x + 1), kSideBounds, height);
}

// Starts from a fresh ParseResult, so options that were half read before the refusal are not
// handed back with it.
ParseResult Refuse(std::string why) {
    ParseResult r;
    r.action = Action::kUsageError;
    r.error = std::move(why);
    return r;
}

// An option's name as typed: -o, --output.
std::string Dashed(const std::string& name) { return (name.size() == 1 ? "-" : "--") + name; }

// One option of the line: its names (a one-letter name is short), the name of
// its value (empty for a flag) and its help.
struct OptionSpec {
    std::vector<std::string> names;
    std::string help;
    std::string value_name;

    // An empty value_name is what makes an option a flag. Parsing, the help text and the check for
    // repeated options go by this, so a new option needs a value_name exactly when it takes a
    // value.
    bool TakesValue() const { return !value_name.empty(); }
    // All of its names: -o/--output.
    std::string Spelled() const {
        std::string all;
        for (const std::string& name : names) all += (all.empty() ? "" : "/") + Dashed(name);
        return all;
    }
};

// Holds the option table and what the line gave for each entry: position i in all and position i
// in given belong to the same option. all points at this object's own members, so a copy of a
// Parser would still point into the one it was copied from; the functions below take it by
// reference.
struct Parser {
    OptionSpec output{{"o", "output"},
                      "write the picture to FILE (default lumbox.png, or lumbox.ppm or lumbox.exr "
                      "as --format says); - is standard output",
                      "FILE"};
    OptionSpec format{{"format"},
                      "png, ppm or exr; without it the extension of FILE decides (any case), "
                      "and a name without one, or -, gives PNG; an extension that names another "
                      "of these formats is refused",
                      "FORMAT"};
    OptionSpec pngCompression{{"png-compression"},
                              "how hard PNG's deflate works: fast (zlib level 1), default (level 6 with a "
                              "shorter search for matches) or best (level 9) (default: default); on rendered "
                              "pictures fast makes files about 1.6 times larger in under half the time, best a "
                              "fifth smaller in about ten times the time",
                              "LEVEL"};
    OptionSpec exrCompression{{"exr-compression"},
                              "how EXR's floats are compressed, all lossless: zip, piz, rle or none (default: "
                              "zip); piz makes files a sixth (smooth pictures) to a quarter (noisy ones) "
                              "smaller than zip and takes up to three times its time; rle and none are two "
                              "to three times larger",
                              "METHOD"};
    // The limits and defaults in these texts are put together from the constants the Read
    // functions check against, so changing a bound changes the help with it.
    OptionSpec size{{"size"},
                    "N x N or W x H pixels, each side " + Range(kSideBounds) + " (default " +
                        std::to_string(kImageSize) + ")",
                    "N|WxH"};
    OptionSpec samples{{"samples"}, "samples per pixel, " + Range(kSamplesBounds) + " (default 1), on a fixed pattern",
                       "N"};
    OptionSpec threads{{"threads"},
                       "render threads, " + Range(kThreadsBounds) +
                           " (default: the CPUs this process may use); the report names "
                           "those that rendered, at most one per 32 x 32 tile",
                       "N"};
    OptionSpec scale{{"scale"},
                     "enlarge each pixel to an N x N block, N " + Range(kScaleBounds) + "; each side times N at most " +
                         std::to_string(kSideBounds.hi),
                     "N"};
    OptionSpec repeat{{"repeat"}, "render N times, N " + Range(kRepeatBounds) + ", and report the median and fastest time",
                      "N"};
    OptionSpec eye{{kEyeOption.name}, PointHelp(kEyeOption), "X,Y,Z"};
    OptionSpec lookAt{{kLookAtOption.name}, PointHelp(kLookAtOption), "X,Y,Z"};
    OptionSpec up{{kUpOption.name}, PointHelp(kUpOption), "X,Y,Z"};
    OptionSpec scene{{"scene"},
                     "render the scene in FILE (Wavefront OBJ with its MTL, or glTF 2.0: .gltf, .glb) "
                     "instead of the built-in room; its camera, or one framing it, is the default "
                     "that --eye, --look-at, --up and --fov override",
                     "FILE"};
    OptionSpec light{{"light"},
                     "the light's position, with --scene (default: the file's first point light, "
                     "else above the camera by the model's radius)",
                     "X,Y,Z"};
    OptionSpec fov{{kFovBounds.name},
                   "the vertical field of view in degrees, " + AngleRange(kFovBounds) + " (default " +
                       Shortest(kBuiltinCamera.fovDegrees) + ")",
                   "DEGREES"};
    OptionSpec sha256{
        {"sha256"},
        "print a SHA-256 of the picture: for PNG or PPM at 256 x 256 with one sample through the "
        "built-in camera that of the dialog's 262,144 frame-buffer bytes (R, G, B, 0 per pixel); otherwise that of "
        "the rendered pixels before --scale, "
        "R, G, B bytes per pixel, top row first (for EXR their 32-bit floats, little-endian)",
        ""};
    OptionSpec part{{"part"},
                    "render part K of N (0 <= K < N, at most one part a 32 x 32 tile) as an OpenEXR "
                    "part file for --merge (default name lumbox.part-KK-of-NN.exr)",
                    "K/N"};
    OptionSpec crop{{"crop"},
                    "render only the pixels X0 <= x < X1, Y0 <= y < Y1 of the picture (before --scale): "
                    "to PNG or PPM a picture of them, to EXR a part file for --merge",
                    "X0,Y0,X1,Y1"};
    OptionSpec skipExisting{{"skip-existing"},
                            "with --part, or --crop to EXR: if the output already is that part, complete "
                            "and of the same settings, leave it and render nothing",
                            ""};
    OptionSpec merge{{"merge"},
                     "write the whole picture from the part files given as arguments, byte for byte "
                     "what one run with their settings writes; the settings come from the parts",
                     ""};
    OptionSpec quiet{{"q", "quiet"}, "no progress bar and no report line", ""};
    OptionSpec help{{"h", "help"}, "show this text", ""};
    OptionSpec version{{"version"}, "show the version", ""};
    // The order here is the order of the help. A new option needs an entry and a larger size: with
    // too many entries this does not compile, but a size larger than the list leaves null pointers
    // that Find would follow.
    const OptionSpec* all[23] = {&output,  &format, &pngCompression, &exrCompression, &size,  &samples, &threads,
                                 &scale,   &repeat, &scene,          &eye,            &lookAt, &up,      &fov,
                                 &light,   &part,   &crop,           &skipExisting,   &merge,  &sha256,  &quiet,
                                 &help,    &version};

    // What the line gave, filled by Parse: each option's values in order (a
    // flag's count of "" entries), the unknown names as typed, the rest.
    std::vector<std::vector<std::string>> given = std::vector<std::vector<std::string>>(std::size(all));
    std::vector<std::string> unknown;
    std::vector<std::string> positional;
    std::string value_failure;  // the first value missing, or given to a flag

    // Names are compared whole and without their dashes, so an abbreviation such as --out is not
    // found. -1 tells the caller to note the option as unknown.
    int Find(std::string_view name) const {
        for (std::size_t i = 0; i < std::size(all); ++i) {
            for (const std::string& n : all[i]->names) {
                if (n == name) return int(i);
            }
        }
        return -1;
    }
    // Compares addresses, not names, so option must be a member of this same Parser. A spec from
    // elsewhere would give the table's size, which is past the end of given.
    int Index(const OptionSpec& option) const {
        return int(std::find(std::begin(all), std::end(all), &option) - std::begin(all));
    }
    // Works for flags too, because a flag adds an empty string to its list each time it is given.
    bool IsSet(const OptionSpec& option) const { return !given[std::size_t(Index(option))].empty(); }
    const std::vector<std::string>& Values(const OptionSpec& option) const {
        return given[std::size_t(Index(option))];
    }
    // The last value given; GivenTwice refuses a second one before it matters.
    const std::string& Value(const OptionSpec& option) const { return Values(option).back(); }

    bool Parse(const std::vector<std::string>& arguments);
    void TakeValue(int option, const std::string& typed, std::size_t& i, const std::vector<std::string>& arguments);
    void ParseLong(const std::string& arg, std::size_t& i, const std::vector<std::string>& arguments);
    void ParseShort(const std::string& arg, std::size_t& i, const std::vector<std::string>& arguments);
    std::string HelpText() const;
};

// A value from the next argument, which is taken whatever it looks like.
void Parser::TakeValue(int option, const std::string& typed, std::size_t& i, const std::vector<std::string>& arguments) {
    // i is the index of Parse's own loop, so stepping it here keeps the value from being read
    // again as an argument. With nothing left, i equals the size and the loop ends after this
    // argument.
    if (++i == arguments.size()) {
        // Only the first failure is kept, because a refusal has room for one reason.
        if (value_failure.empty()) value_failure = typed + " needs a value";
        return;
    }
    given[std::size_t(option)].push_back(arguments[i]);
}

// --name, --name=value or --name value.
void Parser::ParseLong(const std::string& arg, std::size_t& i, const std::vector<std::string>& arguments) {
    const std::size_t equals = arg.find('=');
    // The two dashes are skipped and the name ends before the equals sign: in "--size=64" the sign
    // is at 6, so four characters are taken.
    const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const int option = Find(name);
    if (option < 0) {
        unknown.push_back("--" + name);
        return;
    }
    // A flag with a value is noted as a failure and still recorded as given; Parse returns false
    // for the failure, so the record does not matter then.
    if (!all[option]->TakesValue()) {
        if (equals != std::string::npos && value_failure.empty()) {
            value_failure = "--" + name + " takes no value, not '" + arg.substr(equals + 1) + "'";
        }
        given[std::size_t(option)].emplace_back();
        return;
    }
    // "--output=" records an empty value, which is not the same as a missing one. It does not fall
    // through to the next argument, and the function that reads the option decides whether empty
    // text will do.
    if (equals != std::string::npos) {
        given[std::size_t(option)].push_back(arg.substr(equals + 1));
        return;
    }
    TakeValue(option, "--" + name, i, arguments);
}

// Short options run together: -q -o FILE as -qo FILE, -qoFILE or -qo=FILE;
// the first that takes a value takes the rest of the argument, or the next.
void Parser::ParseShort(const std::string& arg, std::size_t& i, const std::vector<std::string>& arguments) {
    // For "-qoFILE", q is recorded as a flag at 1, then o at 2 takes "FILE" from 3 onwards and
    // ends the loop.
    for (std::size_t at = 1; at < arg.size(); ++at) {
        const std::string name = arg.substr(at, 1);
        const int option = Find(name);
        if (option < 0) {
            // The loop goes on after an unknown letter, so "-xyz" can report three options at
            // once.
            unknown.push_back("-" + name);
            continue;
        }
        const bool more = at + 1 < arg.size();
        if (all[option]->TakesValue()) {
            if (!more) {
                TakeValue(option, "-" + name, i, arguments);
            } else {
                // An equals sign right after the letter is dropped as a separator, so "-o=FILE"
                // and "-oFILE" give the same value.
                given[std::size_t(option)].push_back(arg.substr(arg[at + 1] == '=' ? at + 2 : at + 1));
            }
            return;
        }
        given[std::size_t(option)].emplace_back();
        // For "-q=1" the rest is text meant as a value, so the loop ends here instead of reading
        // "=" and "1" as further options.
        if (more && arg[at + 1] == '=') {
            if (value_failure.empty()) value_failure = "-" + name + " takes no value, not '" + arg.substr(at + 2) + "'";
            return;
        }
    }
}

// False when the line has an unknown option or a value that cannot be paired
// up; every unknown option is collected first.
bool Parser::Parse(const std::vector<std::string>& arguments) {
    bool options_end = false;
    // Starts at 1 because the first entry is the program's name. ParseLong and ParseShort may move
    // i forward by one when the value is the next argument.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // A lone "-" is shorter than two characters and so counts as a plain argument, not as an
        // option. After "--" everything does, which lets a file name begin with a dash.
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
        } else if (arg == "--") {
            options_end = true;
        } else if (arg[1] == '-') {
            ParseLong(arg, i, arguments);
        } else {
            ParseShort(arg, i, arguments);
        }
    }
    return unknown.empty() && value_failure.empty();
}

// One option's lines of help: its names in a column of name_width, the help
// wrapped beside it to 79 columns, broken at spaces.
std::string OptionHelp(const std::string& names, std::size_t name_width, const std::string& help) {
    // Two spaces of indent and one between the columns come off the 79. A name column of 30 leaves
    // 46 for the help. HelpText keeps name_width at 50 or less, so the unsigned subtraction cannot
    // wrap.
    const std::size_t room = 79 - (2 + name_width + 1);
    std::string text;
    std::string_view rest = help;
    bool first = true;
    while (!rest.empty()) {
        // Lines after the first hold one character more, as Qt's parser,
        // whose layout the manual page was first made from, had them.
        const std::size_t limit = first ? room : room + 1;
        std::size_t take = rest.size();
        if (take > limit) {
            // The search starts at limit itself, so text that fills the line exactly and is
            // followed by a space is not broken a word too early. Without a space the word is cut
            // at the limit, and a space at 0 is passed over because it would give an empty line.
            const std::size_t space = rest.rfind(' ', limit);
            take = space == std::string_view::npos || space == 0 ? limit : space;
        }
        std::string column = first ? names : std::string();
        // Later lines get an empty name column of the same width. A name wider than the column is
        // not cut; it pushes its first line of help to the right.
        column.resize(std::max(column.size(), name_width), ' ');
        text += "  " + column + " " + std::string(rest.substr(0, take)) + "\n";
        rest.remove_prefix(take);
        // Drops the space the line was broken at, which would otherwise indent the next line.
        if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
        first = false;
    }
    return text;
}

// Goes over the table twice, because the width of the name column is known only after each
// option's names have been put together.
std::string Parser::HelpText() const {
    std::vector<std::string> names;
    std::size_t width = 0;
    for (const OptionSpec* option : all) {
        std::string shown;
        for (const std::string& name : option->names) shown += (shown.empty() ? "" : ", ") + Dashed(name);
        if (option->TakesValue()) shown += " <" + option->value_name + ">";
        width = std::max(width, shown.size());
        names.push_back(std::move(shown));
    }
    // One more than the widest entry, but at most 50, so that a long entry cannot squeeze the help
    // into a sliver.
    width = std::min<std::size_t>(width + 1, 50);
    std::string text =
        "Usage: lumbox-render [options]\n"
        "  or:  lumbox-render --merge [-o FILE] [--format F] PART...\n"
        "Renders Lumbox's room, or a scene file, without a display and writes it as PNG, binary PPM or OpenEXR.\n"
        "With --part, in parts that --merge joins into the same bytes.\n"
        "An option that takes a value may be given once; a flag given twice counts once.\n\nOptions:\n";
    for (std::size_t i = 0; i < std::size(all); ++i) text += OptionHelp(names[i], width, all[i]->help);
    text += "\nArguments:\n" + OptionHelp("PART", width, "with --merge: the part files");
    return text;
}

std::string UnknownOptions(const std::vector<std::string>& names) {
    std::string shown;
    for (const std::string& name : names) shown += (shown.empty() ? "'" : ", '") + name + "'";
    return (names.size() == 1 ? "unknown option " : "unknown options ") + shown;
}

// An option that takes a value given more than once, which would otherwise
// let the last silently win.
std::string GivenTwice(const Parser& p) {
    // Values are collected per option and not per spelling, so "-o a --output b" is caught as well
    // and reported as -o/--output given more than once ('a', 'b').
    for (const OptionSpec* option : p.all) {
        if (!option->TakesValue()) continue;
        const std::vector<std::string>& values = p.Values(*option);
        if (values.size() < 2) continue;
        std::string list;
        // Each separator closes one quote and opens the next; the last quote is added in the
        // message below.
        for (const std::string& v : values) list += (list.empty() ? "'" : "', '") + v;
        return option->Spelled() + " is given more than once (" + list + "'); give it once";
    }
    return {};
}

// Reads the whole-number options into o; returns why one is refused, or "".
std::string ReadCounts(const Parser& p, Options& o) {
    if (p.IsSet(p.size) && !ParseSize(p.Value(p.size), o.width, o.height)) {
        return "--size takes N or WxH, each a whole number " + Range(kSideBounds) + ", not '" + p.Value(p.size) + "'";
    }
    // Ties each option to its bounds and to the field it fills. ParseCount leaves the field alone
    // when it refuses, and an option not given keeps the value o already has.
    const std::pair<const OptionSpec*, std::pair<const CountBounds*, int*>> counts[] = {
        {&p.samples, {&kSamplesBounds, &o.samples}},
        {&p.threads, {&kThreadsBounds, &o.threads}},
        {&p.scale, {&kScaleBounds, &o.scale}},
        {&p.repeat, {&kRepeatBounds, &o.repeat}},
    };
    for (const auto& [option, target] : counts) {
        if (!p.IsSet(*option)) continue;
        const std::string& value = p.Value(*option);
        if (!ParseCount(value, *target.first, *target.second)) return CountRefusal(*target.first, value);
    }
    // Tested after the loop, when both size and scale are known. It holds for defaults too, so
    // --scale alone can be refused because of the default size. The picture is allocated at these
    // enlarged sides.
    if (std::max(o.width, o.height) * o.scale > kSideBounds.hi) {
        return "--size " + std::to_string(o.width) + "x" + std::to_string(o.height) + " enlarged by --scale " +
               std::to_string(o.scale) + " is " + std::to_string(o.width * o.scale) + " x " +
               std::to_string(o.height * o.scale) + " pixels; each side may be at most " + std::to_string(kSideBounds.hi);
    }
    return {};
}

// Reads the camera options into o.camera and checks the camera at the
// picture's size; returns why it is refused, or "".
std::string ReadCamera(const Parser& p, Options& o) {
    const std::pair<const OptionSpec*, const PointOption*> points[] = {
        {&p.eye, &kEyeOption}, {&p.lookAt, &kLookAtOption}, {&p.up, &kUpOption}};
    // Remembered apart from the values, because a scene file's camera is known only once the file
    // is open. WithGiven then needs to tell a value typed on the line from a default that happens
    // to be the same.
    o.cameraGiven = {p.IsSet(p.eye), p.IsSet(p.lookAt), p.IsSet(p.up), p.IsSet(p.fov)};
    for (const auto& [option, point] : points) {
        if (!p.IsSet(*option)) continue;
        const std::string& value = p.Value(*option);
        if (!ParsePoint(value, o.camera.*point->setting))
            return std::string("--") + point->name + " takes three numbers X,Y,Z, not '" + value + "'";
    }
    if (p.IsSet(p.fov)) {
        const std::string value = p.Value(p.fov);
        float degrees = 0;
        // Both ends are excluded, so an angle equal to either bound is refused.
        if (!ParseReal(value, degrees) || !(degrees > kFovBounds.above && degrees < kFovBounds.below)) {
            return std::string("--") + kFovBounds.name + " takes a number of degrees " + AngleRange(kFovBounds) +
                   ", not '" + value + "'";
        }
        o.camera.fovDegrees = degrees;
    }
    if (p.IsSet(p.light)) {
        const std::string value = p.Value(p.light);
        Vector3 position;
        if (!ParsePoint(value, position)) return "--light takes three numbers X,Y,Z, not '" + value + "'";
        o.light = position;
    }
    // With a scene file the camera is not checked here: the line gives only some of its values and
    // the file supplies the others. The check with MakeCamera follows after the scene has been
    // opened.
    if (p.IsSet(p.scene)) {
        o.scene = p.Value(p.scene);
        if (o.scene.empty()) return "--scene needs a file name";
        return {};
    }
    // Reached only without --scene, where the light would have no effect on the built-in room.
    if (o.light) return "--light is for a scene file: give --scene FILE";
    // Depends on the width and height that ReadCounts has set. The camera made here is thrown
    // away; only the reason for a failure is used.
    const CameraOrError made = MakeCamera(o.camera, o.width, o.height);
    if (!made.camera) return "--eye, --look-at, --up and --fov give no camera: " + made.error;
    return {};
}

// Sets *out from a format's compression option, if given; returns why it is
// refused (an unknown name, or a picture of another format), or "".
template <typename Compression>
std::string ReadCompression(const Parser& p, const OptionSpec& option, const char* names,
                            std::optional<Compression> (*named)(const std::string&), Format format, Format its_format,
                            Compression* out) {
    // An option not given leaves *out at its default whatever the format is, so the caller can run
    // this for PNG and EXR one after the other.
    if (!p.IsSet(option)) return {};
    const std::string flag = "--" + option.names.front();
    const std::string& value = p.Value(option);
    const std::optional<Compression> c = named(value);
    // The name is judged before the format, so a misspelt method is reported as such even when the
    // option does not suit the picture.
    if (!c) return flag + " takes " + names + ", not '" + value + "'";
    if (format != its_format) {
        return flag + " is for " + FormatName(its_format) + ", and the picture is " + FormatName(format);
    }
    *out = *c;
    return {};
}

// Sets o.format from --format or the output's extension, and the default
// output name from the format; returns why they are refused, or "".
std::string ReadFormat(const Parser& p, Options& o) {
    const bool named = p.IsSet(p.output);
    // No -o, and -o with standard output, count as a name without an extension, so neither can
    // contradict --format.
    const PathFormat by_name = named && o.output != "-" ? FormatOfPath(o.output) : PathFormat{PathFormat::kNone, Format::kPng};
    if (p.IsSet(p.format)) {
        const std::string value = p.Value(p.format);
        const std::optional<Format> f = FormatNamed(value);
        if (!f) return "--format takes png, ppm or exr, not '" + value + "'";
        // Only an extension that names another of our formats is a contradiction. With --format
        // png, "picture.dat" is accepted and "picture.ppm" is refused.
        if (by_name.kind == PathFormat::kOurs && by_name.format != *f) {
            return std::string("the extension of '") + o.output + "' says " + FormatName(by_name.format) +
                   " but --format says " + FormatName(*f) + "; make them agree or leave one out";
        }
        o.format = *f;
    } else if (by_name.kind == PathFormat::kForeign) {
        return "cannot tell the format of '" + o.output +
               "': its extension names none we write (png, ppm, exr); give --format";
    } else {
        o.format = by_name.kind == PathFormat::kOurs ? by_name.format : Format::kPng;
    }
    // The default name can be made only now, because its extension comes from the format chosen
    // above.
    if (!named) o.output = std::string("lumbox.") + FormatExtension(o.format);
    const std::string png = ReadCompression(p, p.pngCompression, "fast, default or best", PngCompressionNamed,
                                            o.format, Format::kPng, &o.png_compression);
    if (!png.empty()) return png;
    return ReadCompression(p, p.exrCompression, "zip, piz, rle or none", ExrCodecNamed, o.format, Format::kExr,
                           &o.exr_codec);
    return {};
}

// The options that --merge takes from its parts instead, and that it refuses.
std::string MergeRefusal(const Parser& p) {
    // What is left out of this list may go with --merge: the output and its format and
    // compression, the threads, the hash and quiet. An option that changes what is rendered
    // belongs in it, since the parts already settle that.
    const OptionSpec* from_parts[] = {&p.size, &p.samples, &p.scale, &p.repeat, &p.scene, &p.eye, &p.lookAt,
                                      &p.up,   &p.fov,     &p.light, &p.part,   &p.crop,  &p.skipExisting};
    for (const OptionSpec* option : from_parts) {
        if (p.IsSet(*option)) return "--merge takes the settings from its parts; leave out " + option->Spelled();
    }
    if (p.positional.empty()) return "--merge needs the part files, e.g. --merge lumbox.part-*.exr";
    return {};
}

// Reads --part, --crop, --skip-existing and --merge into o, once the size and
// format are known; returns why they are refused, or "".
std::string ReadParts(const Parser& p, Options& o) {
    o.merge = p.IsSet(p.merge);
    o.skipExisting = p.IsSet(p.skipExisting);
    // Ends the function for a merge, so o.part and o.crop stay empty and the checks below concern
    // rendering only.
    if (o.merge) {
        if (std::string why = MergeRefusal(p); !why.empty()) return why;
        o.parts = p.positional;
        return {};
    }
    if (!p.positional.empty()) {
        return "unexpected argument '" + p.positional.front() +
               "'; the output file follows -o, and part files follow --merge";
    }
    if (p.IsSet(p.part) && p.IsSet(p.crop)) return "--part and --crop each choose the pixels; give one";
    if (p.IsSet(p.part)) {
        const std::string value = p.Value(p.part);
        o.part = ParsePartIndex(value);
        if (!o.part) return "--part takes K/N, whole numbers with 0 <= K < N, not '" + value + "'";
        // Each part needs at least one tile: a 64 x 64 picture has 4, so 0/5 is refused. The size
        // has to be read before this.
        const int most = MaxParts(o.width, o.height);
        if (o.part->count > most) {
            return "--part " + value + ": a " + std::to_string(o.width) + " x " + std::to_string(o.height) +
                   " picture has " + std::to_string(most) + " tiles of 32 x 32, so at most " + std::to_string(most) +
                   " parts";
        }
    }
    if (p.IsSet(p.crop)) {
        const std::string value = p.Value(p.crop);
        o.crop = ParseCrop(value);
        if (!o.crop) return "--crop takes X0,Y0,X1,Y1, four whole numbers, not '" + value + "'";
        const TileRect& c = *o.crop;
        // The right and bottom edges are excluded, so 0,0,640,480 is the whole of a 640 x 480
        // picture, and X0 equal to X1 is empty and refused.
        if (!(c.x0 < c.x1 && c.y0 < c.y1 && c.x1 <= o.width && c.y1 <= o.height)) {
            return "--crop " + value + " is not a rectangle of pixels within the " + std::to_string(o.width) + " x " +
                   std::to_string(o.height) + " picture (X0 < X1 <= width, Y0 < Y1 <= height)";
        }
    }
    // For --crop the format decides between a picture and a part file, so o.format must be settled
    // before these tests.
    if (o.crop && o.format == Format::kExr && p.IsSet(p.exrCompression)) {
        return "--exr-compression is not for --crop to EXR, which writes a part file: its compression is fixed, so "
               "that --merge reads any part alike";
    }
    // A crop to PNG or PPM is a picture, with no part settings to compare, so it does not qualify.
    if (o.skipExisting && !o.part && !(o.crop && o.format == Format::kExr))
        return "--skip-existing is for part files: give --part, or --crop to EXR";
    if (p.IsSet(p.sha256) && (o.part || (o.crop && o.format == Format::kExr)))
        return "--sha256 is for pictures; hash the picture that --merge makes of the parts";
    if (o.skipExisting && o.output == "-") return "--skip-existing needs a file to look at, not standard output";
    return {};
}

// A part is always an EXR part file: --format and -o may say so, or nothing,
// but no other format. Without -o its name comes from its index.
std::string ReadPartFormat(const Parser& p, Options& o) {
    // Runs after ReadParts, which has set o.part or refused the line, and takes the place of
    // ReadFormat for --part.
    if (p.IsSet(p.format)) {
        const std::string value = p.Value(p.format);
        const std::optional<Format> f = FormatNamed(value);
        if (f && *f != Format::kExr) return "--part writes an OpenEXR part file, not " + value + "; leave out --format";
    }
    const bool named = p.IsSet(p.output);
    if (named && o.output != "-") {
        const PathFormat by_name = FormatOfPath(o.output);
        // Only a name with the extension of another of our formats is refused; a name without an
        // extension is taken as it is.
        if (by_name.kind == PathFormat::kOurs && by_name.format != Format::kExr) {
            return "--part writes an OpenEXR part file, but '" + o.output + "' names " +
                   FormatName(by_name.format) + "; name it .exr";
        }
    }
    if (p.IsSet(p.pngCompression)) return "--png-compression is for PNG, and the picture is EXR";
    if (p.IsSet(p.exrCompression)) {
        return "--exr-compression is not for --part: a part file's compression is fixed, so that --merge reads "
               "any part alike";
    }
    // Set here whatever the name says, so that a part never falls back to PNG as a picture without
    // an extension does.
    o.format = Format::kExr;
    if (!named && o.part) o.output = PartFileName(*o.part);
    return {};
}

}  // namespace

// Takes base and replaces only what was typed. With a scene file and --fov 30, the eye, the target
// and the up vector stay the file's and the angle becomes 30.
CameraSettings WithGiven(const CameraSettings& base, const CameraSettings& line, const CameraGiven& given) {
    CameraSettings s = base;
    if (given.eye) s.eye = line.eye;
    if (given.lookAt) s.lookAt = line.lookAt;
    if (given.up) s.up = line.up;
    if (given.fov) s.fovDegrees = line.fovDegrees;
    return s;
}

// Counts the CPUs in the process's affinity mask, so a run confined to 4 CPUs by taskset gets 4
// threads by default on a larger machine. If the mask cannot be allocated or read, the answer is
// 1.
int AvailableCpus() {
    // A mask large enough for any machine: the fixed cpu_set_t stops at 1024.
    const int max_cpus = 8192;
    cpu_set_t* set = CPU_ALLOC(max_cpus);
    const std::size_t bytes = CPU_ALLOC_SIZE(max_cpus);
    int count = 1;
    if (set && sched_getaffinity(0, bytes, set) == 0) count = CPU_COUNT_S(bytes, set);
    CPU_FREE(set);
    // Held within the limit of --threads, so the default is never a number the option itself would
    // refuse.
    return std::clamp(count, 1, kThreadsBounds.hi);
}

// Expects the program's name as the first argument. The first refusal ends the work, so each step
// below may rely on the ones before it having succeeded.
ParseResult ParseOptions(const std::vector<std::string>& arguments) {
    Parser p;
    // Unknown options are reported before a missing or unwanted value, since a misspelt name often
    // causes the other mistake.
    if (!p.Parse(arguments)) return Refuse(p.unknown.empty() ? p.value_failure : UnknownOptions(p.unknown));
    ParseResult result;
    // Looked at before values are judged, so --help works beside a bad --size, though not beside
    // an unknown option. With both given, help wins over version.
    if (p.IsSet(p.help)) {
        result.action = Action::kHelp;
        return result;
    }
    if (p.IsSet(p.version)) {
        result.action = Action::kVersion;
        return result;
    }
    // Must come before the Read functions, because Value hands them the last value given and would
    // hide the earlier one.
    if (std::string twice = GivenTwice(p); !twice.empty()) return Refuse(std::move(twice));

    Options& o = result.options;
    // Set before ReadCounts, which replaces it when --threads is given.
    o.threads = AvailableCpus();
    // The name goes into o first because ReadFormat and ReadPartFormat work out the format from
    // its extension.
    if (p.IsSet(p.output)) {
        o.output = p.Value(p.output);
        if (o.output.empty()) return Refuse("-o needs a file name, or - for standard output");
    }
    // Before ReadCamera and ReadParts, which check the camera, the crop and the number of parts
    // against the size read here.
    if (std::string why = ReadCounts(p, o); !why.empty()) return Refuse(std::move(why));
    if (std::string why = ReadCamera(p, o); !why.empty()) return Refuse(std::move(why));
    // The two branches run in opposite order. A part's default name needs its index, so ReadParts
    // goes first; a crop's checks need the format, so ReadFormat goes first otherwise. --part
    // together with --merge takes the second branch, where MergeRefusal names the option to leave
    // out.
    if (p.IsSet(p.part) && !p.IsSet(p.merge)) {
        // The part's index names its file.
        if (std::string why = ReadParts(p, o); !why.empty()) return Refuse(std::move(why));
        if (std::string why = ReadPartFormat(p, o); !why.empty()) return Refuse(std::move(why));
    } else {
        if (std::string why = ReadFormat(p, o); !why.empty()) return Refuse(std::move(why));
        if (std::string why = ReadParts(p, o); !why.empty()) return Refuse(std::move(why));
    }
    // Giving --repeat is what asks for the timing line, so --repeat 1 prints it as well.
    o.timing = p.IsSet(p.repeat);
    o.sha256 = p.IsSet(p.sha256);
    o.quiet = p.IsSet(p.quiet);
    return result;
}

std::string UsageText() {
    // A Parser that has read nothing is enough, because the help depends only on the option table
    // and not on the command line.
    return Parser().HelpText();
}

}  // namespace lumbox::cli
