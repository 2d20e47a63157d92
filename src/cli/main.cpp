// lumbox-render: the room rendered headless and written to a file or standard output.

#include <QCoreApplication>
#include <QStringList>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/image_encoding.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/picture_render.h"
#include "cli/progress_bar.h"
#include "cli/render_timing.h"
#include "cli/stop_signals.h"
#include "scene/builtin_scene.h"

namespace {

using namespace lumbox;
using namespace lumbox::cli;
using Clock = std::chrono::steady_clock;

constexpr int kExitWriteError = 1;
constexpr int kExitUsage = 2;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The name as the user gave it, made absolute but not cleaned, so that
// "dir/" still shows as a folder.
std::string Shown(const std::string& path) {
    if (path == "-") return "standard output";
    if (!path.empty() && path[0] == '/') return path;
    return std::filesystem::current_path().string() + "/" + path;
}

// Flushes a stream that carried text the user asked for; a failed write of it
// is a failure of the program.
bool Flushed(FILE* f, const char* what) {
    errno = 0;
    if (std::fflush(f) == 0 && !std::ferror(f)) return true;
    const int err = errno ? errno : EIO;
    std::fprintf(stderr, "lumbox-render: cannot write %s: %s\n", what, std::strerror(err));
    return false;
}

int CannotWrite(const std::string& shown, const std::string& reason) {
    std::fprintf(stderr, "lumbox-render: cannot write %s: %s\n", shown.c_str(), reason.c_str());
    return kExitWriteError;
}

// Ends the program for a caught SIGINT or SIGTERM, the temporary file gone.
int Stopped(OutputFile& file) {
    file.Abort();
    DestroyScene();
    EndBySignal();
    return kExitWriteError;
}

int Render(const Options& o, Clock::time_point start) {
    InstallStopSignals();
    // With the picture on standard output, every line of text goes to stderr.
    FILE* report = o.output == "-" ? stderr : stdout;
    const std::string shown = Shown(o.output);

    std::string reason;
    OutputFile file;
    if (!file.Open(o.output, g_stop, &reason)) {
        if (g_stop) return Stopped(file);
        return CannotWrite(shown, reason);
    }

    const PictureSettings settings{o.width, o.height, o.samples, o.threads, o.scale};
    OutputImage image;
    if (!image.Allocate(o.format, o.width * o.scale, o.height * o.scale)) {
        return CannotWrite(shown, "not enough memory for the picture");
    }

    BuildScene();
    const bool bar = !o.quiet && ::isatty(STDERR_FILENO);
    const std::uint64_t rays = std::uint64_t(o.width) * std::uint64_t(o.height) * std::uint64_t(o.samples);
    std::vector<double> times;
    for (int i = 0; i < o.repeat; ++i) {
        ProgressBar progress(STDERR_FILENO, bar, rays);
        const Clock::time_point t0 = Clock::now();
        const bool done = RenderPicture(settings, image, g_stop, progress);
        times.push_back(MsSince(t0));
        progress.Clear();
        if (!done) return Stopped(file);
    }
    std::string hash_label;
    const std::string hash = o.sha256 ? PictureSha256(settings, image, &hash_label) : std::string();
    DestroyScene();

    ByteSink sink(file.Descriptor(), g_stop);
    const bool written = WriteImage(image, sink, file.Seekable(), o.threads) && file.Commit(&reason);
    if (g_stop) return Stopped(file);
    if (!written) return CannotWrite(shown, sink.Failed() ? sink.Reason() : reason);

    if (!o.quiet) {
        std::fprintf(report, "wrote %s (%d x %d %s, %d sample%s, %d thread%s): render %.1f ms, total %.1f ms\n",
                     shown.c_str(), image.width, image.height, FormatName(o.format), o.samples,
                     o.samples == 1 ? "" : "s", o.threads, o.threads == 1 ? "" : "s", times.back(),
                     MsSince(start));
    }
    if (o.timing) {
        const TimingSummary t = Summarize(times);
        std::fprintf(report, "median %.1f ms, fastest %.1f ms per picture\n", t.median_ms, t.fastest_ms);
    }
    if (o.sha256) std::fprintf(report, "%s sha256 %s\n", hash_label.c_str(), hash.c_str());
    return Flushed(report, "the report") ? 0 : kExitWriteError;
}

}  // namespace

int main(int argc, char** argv) {
    const Clock::time_point start = Clock::now();
    QCoreApplication::setApplicationName(QStringLiteral("lumbox-render"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMBOX_VERSION));
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLatin1(argv[i]);

    const ParseResult parsed = ParseOptions(arguments);
    switch (parsed.action) {
    case Action::kHelp:
        std::fputs(UsageText().c_str(), stdout);
        return Flushed(stdout, "the help text") ? 0 : kExitWriteError;
    case Action::kVersion:
        std::printf("lumbox-render %s\n", LUMBOX_VERSION);
        return Flushed(stdout, "the version") ? 0 : kExitWriteError;
    case Action::kUsageError:
        std::fprintf(stderr, "lumbox-render: %s\nTry 'lumbox-render --help' for the options.\n",
                     parsed.error.c_str());
        return kExitUsage;
    case Action::kRender:
        break;
    }
    return Render(parsed.options, start);
}
