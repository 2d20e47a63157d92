#include "cli/options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <sched.h>

#include <algorithm>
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

struct Parser {
    QCommandLineParser parser;
    QCommandLineOption output{QStringList{"o", "output"},
                              "write the picture to FILE (default lumbox.png); - is standard output",
                              "FILE"};
    QCommandLineOption format{"format",
                              "png, ppm or exr; without it the extension of FILE decides (any case), "
                              "and a name without one, or -, gives PNG",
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
        QStringLiteral("render threads, %1 (default: the CPUs this process may use)").arg(Range(kThreadsBounds)),
        "N"};
    QCommandLineOption scale{
        "scale", QStringLiteral("enlarge each pixel to an N x N block, N %1").arg(Range(kScaleBounds)), "N"};
    QCommandLineOption repeat{
        "repeat", QStringLiteral("render N times, N %1, and report the median and fastest time").arg(Range(kRepeatBounds)),
        "N"};
    QCommandLineOption sha256{
        "sha256",
        "print a SHA-256 of the picture: for PNG or PPM at 256 x 256 with one sample that of the "
        "dialog's 262,144 frame-buffer bytes (R, G, B, 0 per pixel); otherwise that of the rendered pixels before --scale, "
        "R, G, B bytes per pixel, top row first (for EXR their 32-bit floats, little-endian)"};
    QCommandLineOption quiet{QStringList{"q", "quiet"}, "no progress bar and no report line"};
    QCommandLineOption help{QStringList{"h", "help"}, "show this text"};
    QCommandLineOption version{"version", "show the version"};

    Parser() {
        parser.setApplicationDescription(
            "Renders Lumbox's room without a display and writes it as PNG, binary PPM or OpenEXR.");
        parser.addOptions({output, format, size, samples, threads, scale, repeat, sha256, quiet, help, version});
    }
};

}  // namespace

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
    if (!p.parser.parse(arguments)) return Refuse(Bytes(p.parser.errorText()));
    ParseResult result;
    if (p.parser.isSet(p.help)) {
        result.action = Action::kHelp;
        return result;
    }
    if (p.parser.isSet(p.version)) {
        result.action = Action::kVersion;
        return result;
    }
    if (!p.parser.positionalArguments().isEmpty()) {
        return Refuse("unexpected argument '" + Bytes(p.parser.positionalArguments().first()) +
                      "'; the output file follows -o");
    }

    Options& o = result.options;
    o.threads = AvailableCpus();
    if (p.parser.isSet(p.output)) {
        o.output = Bytes(p.parser.value(p.output));
        if (o.output.empty()) return Refuse("-o needs a file name, or - for standard output");
    }
    if (p.parser.isSet(p.size) && !ParseSize(p.parser.value(p.size), o.width, o.height)) {
        return Refuse(Bytes(QStringLiteral("--size takes N or WxH, each a whole number %1, not '%2'")
                                .arg(Range(kSideBounds), p.parser.value(p.size))));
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
        if (!ParseCount(value, *target.first, *target.second)) return Refuse(CountRefusal(*target.first, value));
    }
    o.timing = p.parser.isSet(p.repeat);
    o.sha256 = p.parser.isSet(p.sha256);
    o.quiet = p.parser.isSet(p.quiet);

    if (std::max(o.width, o.height) * o.scale > kSideBounds.hi) {
        return Refuse(QStringLiteral("the picture enlarged by --scale would pass %1 pixels a side")
                          .arg(kSideBounds.hi)
                          .toStdString());
    }

    if (p.parser.isSet(p.format)) {
        const std::string name = Bytes(p.parser.value(p.format));
        const std::optional<Format> f = FormatNamed(name);
        if (!f) return Refuse("--format takes png, ppm or exr, not '" + name + "'");
        o.format = *f;
    } else {
        const std::optional<Format> f = o.output == "-" ? Format::kPng : FormatOfPath(o.output);
        if (!f) {
            return Refuse("cannot tell the format of '" + o.output +
                          "': its extension names none we write (png, ppm, exr); give --format");
        }
        o.format = *f;
    }
    return result;
}

std::string UsageText() {
    Parser p;
    // Without an application object the parser cannot name the program; its
    // first line is replaced rather than making one just for that.
    const QString text = p.parser.helpText();
    return "Usage: lumbox-render [options]" + text.mid(text.indexOf(QLatin1Char('\n'))).toStdString();
}

}  // namespace lumbox::cli
