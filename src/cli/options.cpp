#include "cli/options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace lumbox::cli {
namespace {

// The bytes a QString made by fromLatin1 came from.
std::string Bytes(const QString& s) { return s.toLatin1().toStdString(); }

QString Range(const CountBounds& b) { return QStringLiteral("from %1 to %2").arg(b.lo).arg(b.hi); }

// Plain decimal digits only, checked by hand: QString::toInt takes a sign and,
// through the locale, group separators, and a sign, spaces or a suffix are
// mistakes the user should hear about.
bool ParseCount(const QString& text, const CountBounds& b, int& out) {
    if (text.isEmpty()) return false;
    long long value = 0;
    for (const QChar ch : text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return false;
        value = value * 10 + (ch.unicode() - '0');
        if (value > b.hi) return false;  // also keeps value from overflowing
    }
    if (value < b.lo) return false;
    out = int(value);
    return true;
}

std::string CountRefusal(const CountBounds& b, const QString& value) {
    return Bytes(QStringLiteral("--%1 takes a whole number %2, not '%3'").arg(QLatin1String(b.name), Range(b), value));
}

// A decimal number as from_chars reads it (an optional minus, digits, a
// point, an exponent), whole and finite, rounded once to float. from_chars
// knows no locale, and without chars_format::hex no hex either; inf and nan it
// does read, and the finiteness check refuses them.
bool ParseReal(std::string_view text, float& out) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return false;
    const float rounded = float(value);
    if (!std::isfinite(rounded)) return false;
    out = rounded;
    return true;
}

// "X,Y,Z": three numbers, nothing around them.
bool ParsePoint(const std::string& text, Vector3& out) {
    float v[3];
    std::string_view rest = text;
    for (int i = 0; i < 3; ++i) {
        const std::size_t comma = i < 2 ? rest.find(',') : rest.size();
        if (comma == std::string_view::npos || !ParseReal(rest.substr(0, comma), v[i])) return false;
        rest.remove_prefix(i < 2 ? comma + 1 : comma);
    }
    out = {v[0], v[1], v[2]};
    return true;
}

// The shortest text that reads back as v.
std::string Shortest(float v) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

QString PointText(const Vector3& v) {
    return QString::fromStdString(Shortest(v.x) + "," + Shortest(v.y) + "," + Shortest(v.z));
}

QString PointHelp(const PointOption& option) {
    return QStringLiteral("%1 (default %2)").arg(QLatin1String(option.help), PointText(kBuiltinCamera.*option.setting));
}

QString AngleRange(const AngleBounds& b) {
    return QStringLiteral("between %1 and %2, both excluded")
        .arg(QString::fromStdString(Shortest(b.above)), QString::fromStdString(Shortest(b.below)));
}

// "N" or "WxH" (the x in either case).
bool ParseSize(const QString& text, int& width, int& height) {
    const qsizetype x = text.indexOf(QLatin1Char('x'), 0, Qt::CaseInsensitive);
    if (x < 0) {
        if (!ParseCount(text, kSideBounds, width)) return false;
        height = width;
        return true;
    }
    return ParseCount(text.left(x), kSideBounds, width) && ParseCount(text.mid(x + 1), kSideBounds, height);
}

ParseResult Refuse(std::string why) {
    ParseResult r;
    r.action = Action::kUsageError;
    r.error = std::move(why);
    return r;
}

// An option's name as typed: -o, --output.
QString Dashed(const QString& name) { return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name; }

// All of an option's names: -o/--output.
QString Spelled(const QCommandLineOption& option) {
    QStringList names;
    for (const QString& name : option.names()) names << Dashed(name);
    return names.join(QLatin1Char('/'));
}

struct Parser {
    QCommandLineParser parser;
    QCommandLineOption output{QStringList{"o", "output"},
                              "write the picture to FILE (default lumbox.png, or lumbox.ppm or lumbox.exr "
                              "as --format says); - is standard output",
                              "FILE"};
    QCommandLineOption format{"format",
                              "png, ppm or exr; without it the extension of FILE decides (any case), "
                              "and a name without one, or -, gives PNG; an extension that names another "
                              "of these formats is refused",
                              "FORMAT"};
    QCommandLineOption size{"size",
                            QStringLiteral("N x N or W x H pixels, each side %1 (default %2)")
                                .arg(Range(kSideBounds))
                                .arg(kImageSize),
                            "N|WxH"};
    QCommandLineOption samples{
        "samples",
        QStringLiteral("samples per pixel, %1 (default 1), on a fixed pattern").arg(Range(kSamplesBounds)), "N"};
    QCommandLineOption threads{
        "threads",
        QStringLiteral("render threads, %1 (default: the CPUs this process may use); the report names "
                       "those that rendered, at most one per 32 x 32 tile")
            .arg(Range(kThreadsBounds)),
        "N"};
    QCommandLineOption scale{
        "scale",
        QStringLiteral("enlarge each pixel to an N x N block, N %1; each side times N at most %2")
            .arg(Range(kScaleBounds))
            .arg(kSideBounds.hi),
        "N"};
    QCommandLineOption repeat{
        "repeat", QStringLiteral("render N times, N %1, and report the median and fastest time").arg(Range(kRepeatBounds)),
        "N"};
    QCommandLineOption eye{kEyeOption.name, PointHelp(kEyeOption), "X,Y,Z"};
    QCommandLineOption lookAt{kLookAtOption.name, PointHelp(kLookAtOption), "X,Y,Z"};
    QCommandLineOption up{kUpOption.name, PointHelp(kUpOption), "X,Y,Z"};
    QCommandLineOption scene{"scene",
                             "render the scene in FILE (Wavefront OBJ with its MTL, or glTF 2.0: .gltf, .glb) "
                             "instead of the built-in room; its camera, or one framing it, is the default "
                             "that --eye, --look-at, --up and --fov override",
                             "FILE"};
    QCommandLineOption light{"light",
                             "the light's position, with --scene (default: the file's first point light, "
                             "else above the camera by the model's radius)",
                             "X,Y,Z"};
    QCommandLineOption fov{kFovBounds.name,
                           QStringLiteral("the vertical field of view in degrees, %1 (default %2)")
                               .arg(AngleRange(kFovBounds), QString::fromStdString(Shortest(kBuiltinCamera.fovDegrees))),
                           "DEGREES"};
    QCommandLineOption sha256{
        "sha256",
        "print a SHA-256 of the picture: for PNG or PPM at 256 x 256 with one sample through the "
        "built-in camera that of the dialog's 262,144 frame-buffer bytes (R, G, B, 0 per pixel); otherwise that of the rendered pixels before --scale, "
        "R, G, B bytes per pixel, top row first (for EXR their 32-bit floats, little-endian)"};
    QCommandLineOption part{"part",
                            "render part K of N (0 <= K < N, at most one part a 32 x 32 tile) as an OpenEXR "
                            "part file for --merge (default name lumbox.part-KK-of-NN.exr)",
                            "K/N"};
    QCommandLineOption crop{"crop",
                            "render only the pixels X0 <= x < X1, Y0 <= y < Y1 of the picture (before --scale): "
                            "to PNG or PPM a picture of them, to EXR a part file for --merge",
                            "X0,Y0,X1,Y1"};
    QCommandLineOption skipExisting{"skip-existing",
                                    "with --part, or --crop to EXR: if the output already is that part, complete "
                                    "and of the same settings, leave it and render nothing"};
    QCommandLineOption merge{"merge",
                             "write the whole picture from the part files given as arguments, byte for byte "
                             "what one run with their settings writes; the settings come from the parts"};
    QCommandLineOption quiet{QStringList{"q", "quiet"}, "no progress bar and no report line"};
    QCommandLineOption help{QStringList{"h", "help"}, "show this text"};
    QCommandLineOption version{"version", "show the version"};
    const QCommandLineOption* all[21] = {&output, &format, &size,   &samples, &threads, &scale, &repeat,
                                         &scene,  &eye,    &lookAt, &up,      &fov,     &light, &part,
                                         &crop,   &skipExisting, &merge, &sha256, &quiet, &help, &version};

    Parser() {
        parser.setApplicationDescription(
            "Renders Lumbox's room, or a scene file, without a display and writes it as PNG, binary PPM or OpenEXR.\n"
            "With --part, in parts that --merge joins into the same bytes.\n"
            "An option that takes a value may be given once; a flag given twice counts once.");
        parser.addPositionalArgument("PART", "with --merge: the part files", "[PART...]");
        for (const QCommandLineOption* option : all) parser.addOption(*option);
    }

    const QCommandLineOption* Find(const QString& name) const {
        for (const QCommandLineOption* option : all) {
            if (option->names().contains(name)) return option;
        }
        return nullptr;
    }
};

bool TakesValue(const QCommandLineOption& option) { return !option.valueName().isEmpty(); }

std::string UnknownOptions(const QStringList& names) {
    QStringList shown;
    for (const QString& name : names) shown << QLatin1Char('\'') + Dashed(name) + QLatin1Char('\'');
    return Bytes((names.size() == 1 ? QStringLiteral("unknown option ") : QStringLiteral("unknown options ")) +
                 shown.join(QStringLiteral(", ")));
}

// A value missing at the end of the line, or one given to a flag, found by
// walking the line as the parser does (short options may run together:
// -qo FILE, -oFILE). Empty when neither is there.
std::string ValueFailure(const Parser& p, const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("--")) break;
        if (arg.size() < 2 || arg[0] != QLatin1Char('-')) continue;
        if (arg.startsWith(QLatin1String("--"))) {
            const qsizetype equals = arg.indexOf(QLatin1Char('='));
            const QCommandLineOption* option = p.Find(arg.mid(2, equals < 0 ? -1 : equals - 2));
            if (!option) continue;
            if (!TakesValue(*option) && equals >= 0) {
                return Bytes(arg.left(equals) + QStringLiteral(" takes no value, not '") + arg.mid(equals + 1) +
                             QLatin1Char('\''));
            }
            if (TakesValue(*option) && equals < 0 && ++i == arguments.size()) return Bytes(arg) + " needs a value";
            continue;
        }
        for (qsizetype at = 1; at < arg.size(); ++at) {
            const QCommandLineOption* option = p.Find(arg.mid(at, 1));
            if (!option || !TakesValue(*option)) continue;
            if (at + 1 == arg.size() && ++i == arguments.size()) return "-" + Bytes(arg.mid(at, 1)) + " needs a value";
            break;
        }
    }
    return {};
}

// Why the parser refused the line, in this program's words rather than its
// own ("Unknown option 'bogus'.").
std::string ParseFailure(const Parser& p, const QStringList& arguments) {
    if (!p.parser.unknownOptionNames().isEmpty()) return UnknownOptions(p.parser.unknownOptionNames());
    if (std::string why = ValueFailure(p, arguments); !why.empty()) return why;
    // Not reached for any line the parser refuses today: its words, in our style.
    QString text = p.parser.errorText();
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    if (!text.isEmpty()) text[0] = text[0].toLower();
    return Bytes(text);
}

// An option that takes a value given more than once, which would otherwise
// let the last silently win.
std::string GivenTwice(const Parser& p) {
    for (const QCommandLineOption* option : p.all) {
        if (!TakesValue(*option)) continue;
        const QStringList values = p.parser.values(*option);
        if (values.size() < 2) continue;
        return Bytes(Spelled(*option) + QStringLiteral(" is given more than once ('") +
                     values.join(QStringLiteral("', '")) + QStringLiteral("'); give it once"));
    }
    return {};
}

// Reads the whole-number options into o; returns why one is refused, or "".
std::string ReadCounts(const Parser& p, Options& o) {
    if (p.parser.isSet(p.size) && !ParseSize(p.parser.value(p.size), o.width, o.height)) {
        return Bytes(QStringLiteral("--size takes N or WxH, each a whole number %1, not '%2'")
                         .arg(Range(kSideBounds), p.parser.value(p.size)));
    }
    const std::pair<const QCommandLineOption*, std::pair<const CountBounds*, int*>> counts[] = {
        {&p.samples, {&kSamplesBounds, &o.samples}},
        {&p.threads, {&kThreadsBounds, &o.threads}},
        {&p.scale, {&kScaleBounds, &o.scale}},
        {&p.repeat, {&kRepeatBounds, &o.repeat}},
    };
    for (const auto& [option, target] : counts) {
        if (!p.parser.isSet(*option)) continue;
        const QString value = p.parser.value(*option);
        if (!ParseCount(value, *target.first, *target.second)) return CountRefusal(*target.first, value);
    }
    if (std::max(o.width, o.height) * o.scale > kSideBounds.hi) {
        return Bytes(QStringLiteral("--size %1x%2 enlarged by --scale %3 is %4 x %5 pixels; each side may be at most %6")
                         .arg(o.width)
                         .arg(o.height)
                         .arg(o.scale)
                         .arg(o.width * o.scale)
                         .arg(o.height * o.scale)
                         .arg(kSideBounds.hi));
    }
    return {};
}

// Reads the camera options into o.camera and checks the camera at the
// picture's size; returns why it is refused, or "".
std::string ReadCamera(const Parser& p, Options& o) {
    const std::pair<const QCommandLineOption*, const PointOption*> points[] = {
        {&p.eye, &kEyeOption}, {&p.lookAt, &kLookAtOption}, {&p.up, &kUpOption}};
    o.cameraGiven = {p.parser.isSet(p.eye), p.parser.isSet(p.lookAt), p.parser.isSet(p.up), p.parser.isSet(p.fov)};
    for (const auto& [option, point] : points) {
        if (!p.parser.isSet(*option)) continue;
        const std::string value = Bytes(p.parser.value(*option));
        if (!ParsePoint(value, o.camera.*point->setting))
            return std::string("--") + point->name + " takes three numbers X,Y,Z, not '" + value + "'";
    }
    if (p.parser.isSet(p.fov)) {
        const std::string value = Bytes(p.parser.value(p.fov));
        float degrees = 0;
        if (!ParseReal(value, degrees) || !(degrees > kFovBounds.above && degrees < kFovBounds.below)) {
            return Bytes(QStringLiteral("--%1 takes a number of degrees %2, not '%3'")
                             .arg(QLatin1String(kFovBounds.name), AngleRange(kFovBounds), QString::fromStdString(value)));
        }
        o.camera.fovDegrees = degrees;
    }
    if (p.parser.isSet(p.light)) {
        const std::string value = Bytes(p.parser.value(p.light));
        Vector3 position;
        if (!ParsePoint(value, position)) return "--light takes three numbers X,Y,Z, not '" + value + "'";
        o.light = position;
    }
    if (p.parser.isSet(p.scene)) {
        o.scene = Bytes(p.parser.value(p.scene));
        if (o.scene.empty()) return "--scene needs a file name";
        return {};
    }
    if (o.light) return "--light is for a scene file: give --scene FILE";
    const CameraOrError made = MakeCamera(o.camera, o.width, o.height);
    if (!made.camera) return "--eye, --look-at, --up and --fov give no camera: " + made.error;
    return {};
}

// Sets o.format from --format or the output's extension, and the default
// output name from the format; returns why they are refused, or "".
std::string ReadFormat(const Parser& p, Options& o) {
    const bool named = p.parser.isSet(p.output);
    const PathFormat by_name = named && o.output != "-" ? FormatOfPath(o.output) : PathFormat{PathFormat::kNone, Format::kPng};
    if (p.parser.isSet(p.format)) {
        const std::string value = Bytes(p.parser.value(p.format));
        const std::optional<Format> f = FormatNamed(value);
        if (!f) return "--format takes png, ppm or exr, not '" + value + "'";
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
    if (!named) o.output = std::string("lumbox.") + FormatExtension(o.format);
    return {};
}

// The options that --merge takes from its parts instead, and that it refuses.
std::string MergeRefusal(const Parser& p) {
    const QCommandLineOption* from_parts[] = {&p.size, &p.samples, &p.scale, &p.repeat, &p.scene, &p.eye, &p.lookAt,
                                              &p.up,   &p.fov,     &p.light, &p.part,   &p.crop,  &p.skipExisting};
    for (const QCommandLineOption* option : from_parts) {
        if (!p.parser.isSet(*option)) continue;
        return Bytes(QStringLiteral("--merge takes the settings from its parts; leave out ") + Spelled(*option));
    }
    if (p.parser.positionalArguments().isEmpty()) return "--merge needs the part files, e.g. --merge lumbox.part-*.exr";
    return {};
}

// Reads --part, --crop, --skip-existing and --merge into o, once the size and
// format are known; returns why they are refused, or "".
std::string ReadParts(const Parser& p, Options& o) {
    o.merge = p.parser.isSet(p.merge);
    o.skipExisting = p.parser.isSet(p.skipExisting);
    if (o.merge) {
        if (std::string why = MergeRefusal(p); !why.empty()) return why;
        for (const QString& part : p.parser.positionalArguments()) o.parts.push_back(Bytes(part));
        return {};
    }
    if (!p.parser.positionalArguments().isEmpty()) {
        return "unexpected argument '" + Bytes(p.parser.positionalArguments().first()) +
               "'; the output file follows -o, and part files follow --merge";
    }
    if (p.parser.isSet(p.part) && p.parser.isSet(p.crop)) return "--part and --crop each choose the pixels; give one";
    if (p.parser.isSet(p.part)) {
        const std::string value = Bytes(p.parser.value(p.part));
        o.part = ParsePartIndex(value);
        if (!o.part) return "--part takes K/N, whole numbers with 0 <= K < N, not '" + value + "'";
        const int most = MaxParts(o.width, o.height);
        if (o.part->count > most) {
            return "--part " + value + ": a " + std::to_string(o.width) + " x " + std::to_string(o.height) +
                   " picture has " + std::to_string(most) + " tiles of 32 x 32, so at most " + std::to_string(most) +
                   " parts";
        }
    }
    if (p.parser.isSet(p.crop)) {
        const std::string value = Bytes(p.parser.value(p.crop));
        o.crop = ParseCrop(value);
        if (!o.crop) return "--crop takes X0,Y0,X1,Y1, four whole numbers, not '" + value + "'";
        const TileRect& c = *o.crop;
        if (!(c.x0 < c.x1 && c.y0 < c.y1 && c.x1 <= o.width && c.y1 <= o.height)) {
            return "--crop " + value + " is not a rectangle of pixels within the " + std::to_string(o.width) + " x " +
                   std::to_string(o.height) + " picture (X0 < X1 <= width, Y0 < Y1 <= height)";
        }
    }
    if (o.skipExisting && !o.part && !(o.crop && o.format == Format::kExr))
        return "--skip-existing is for part files: give --part, or --crop to EXR";
    if (p.parser.isSet(p.sha256) && (o.part || (o.crop && o.format == Format::kExr)))
        return "--sha256 is for pictures; hash the picture that --merge makes of the parts";
    if (o.skipExisting && o.output == "-") return "--skip-existing needs a file to look at, not standard output";
    return {};
}

// A part is always an EXR part file: --format and -o may say so, or nothing,
// but no other format. Without -o its name comes from its index.
std::string ReadPartFormat(const Parser& p, Options& o) {
    if (p.parser.isSet(p.format)) {
        const std::string value = Bytes(p.parser.value(p.format));
        const std::optional<Format> f = FormatNamed(value);
        if (f && *f != Format::kExr) return "--part writes an OpenEXR part file, not " + value + "; leave out --format";
    }
    const bool named = p.parser.isSet(p.output);
    if (named && o.output != "-") {
        const PathFormat by_name = FormatOfPath(o.output);
        if (by_name.kind == PathFormat::kOurs && by_name.format != Format::kExr) {
            return "--part writes an OpenEXR part file, but '" + o.output + "' names " +
                   FormatName(by_name.format) + "; name it .exr";
        }
    }
    o.format = Format::kExr;
    if (!named && o.part) o.output = PartFileName(*o.part);
    return {};
}

}  // namespace

CameraSettings WithGiven(const CameraSettings& base, const CameraSettings& line, const CameraGiven& given) {
    CameraSettings s = base;
    if (given.eye) s.eye = line.eye;
    if (given.lookAt) s.lookAt = line.lookAt;
    if (given.up) s.up = line.up;
    if (given.fov) s.fovDegrees = line.fovDegrees;
    return s;
}

int AvailableCpus() {
    // A mask large enough for any machine: the fixed cpu_set_t stops at 1024.
    const int max_cpus = 8192;
    cpu_set_t* set = CPU_ALLOC(max_cpus);
    const std::size_t bytes = CPU_ALLOC_SIZE(max_cpus);
    int count = 1;
    if (set && sched_getaffinity(0, bytes, set) == 0) count = CPU_COUNT_S(bytes, set);
    CPU_FREE(set);
    return std::clamp(count, 1, kThreadsBounds.hi);
}

ParseResult ParseOptions(const QStringList& arguments) {
    Parser p;
    if (!p.parser.parse(arguments)) return Refuse(ParseFailure(p, arguments));
    ParseResult result;
    if (p.parser.isSet(p.help)) {
        result.action = Action::kHelp;
        return result;
    }
    if (p.parser.isSet(p.version)) {
        result.action = Action::kVersion;
        return result;
    }
    if (std::string twice = GivenTwice(p); !twice.empty()) return Refuse(std::move(twice));

    Options& o = result.options;
    o.threads = AvailableCpus();
    if (p.parser.isSet(p.output)) {
        o.output = Bytes(p.parser.value(p.output));
        if (o.output.empty()) return Refuse("-o needs a file name, or - for standard output");
    }
    if (std::string why = ReadCounts(p, o); !why.empty()) return Refuse(std::move(why));
    if (std::string why = ReadCamera(p, o); !why.empty()) return Refuse(std::move(why));
    if (p.parser.isSet(p.part) && !p.parser.isSet(p.merge)) {
        // The part's index names its file.
        if (std::string why = ReadParts(p, o); !why.empty()) return Refuse(std::move(why));
        if (std::string why = ReadPartFormat(p, o); !why.empty()) return Refuse(std::move(why));
    } else {
        if (std::string why = ReadFormat(p, o); !why.empty()) return Refuse(std::move(why));
        if (std::string why = ReadParts(p, o); !why.empty()) return Refuse(std::move(why));
    }
    o.timing = p.parser.isSet(p.repeat);
    o.sha256 = p.parser.isSet(p.sha256);
    o.quiet = p.parser.isSet(p.quiet);
    return result;
}

std::string UsageText() {
    Parser p;
    // Without an application object the parser cannot name the program; its
    // first line is replaced rather than making one just for that.
    const QString text = p.parser.helpText();
    return "Usage: lumbox-render [options]\n  or:  lumbox-render --merge [-o FILE] [--format F] PART..." +
           text.mid(text.indexOf(QLatin1Char('\n'))).toStdString();
}

}  // namespace lumbox::cli
