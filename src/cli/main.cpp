// lumbox-render: the room, or a scene file, rendered headless and written to a file or standard output.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/beside_render.h"
#include "cli/command_ends.h"
#include "cli/image_encoding.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/part_command.h"
#include "cli/picture_render.h"
#include "cli/png_encoder.h"
#include "cli/progress_bar.h"
#include "cli/render_timing.h"
#include "cli/stop_signals.h"
#include "open/open_scene.h"
#include "scene/builtin_scene.h"

namespace {

using namespace lumbox;
using namespace lumbox::cli;
using Clock = std::chrono::steady_clock;

constexpr int kExitUsage = 2;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The name as the user gave it, made absolute but not cleaned, so that
// "dir/" still shows as a folder. False when a relative name has no folder to
// be relative to, the working folder having been deleted.
bool Shown(const std::string& path, std::string* shown) {
    if (path == "-") {
        *shown = "standard output";
        return true;
    }
    *shown = path;
    if (!path.empty() && path[0] == '/') return true;
    std::vector<char> cwd(4096);
    while (!::getcwd(cwd.data(), cwd.size())) {
        if (errno == ENOENT) return false;
        if (errno != ERANGE) return true;  // unreadable above us: shown as given
        cwd.resize(cwd.size() * 2);
    }
    *shown = std::string(cwd.data()) + "/" + path;
    return true;
}

// Flushes a stream that carried text the user asked for; a failed write of it
// is a failure of the program.
bool CannotWriteText(const char* what, int err) {
    std::fprintf(stderr, "lumbox-render: cannot write %s: %s\n", what, std::strerror(err ? err : EIO));
    return false;
}

bool Flushed(FILE* f, const char* what) {
    errno = 0;
    if (std::fflush(f) == 0 && !std::ferror(f)) return true;
    return CannotWriteText(what, errno);
}

// text, longer than the stream's buffer or not: a write that fails within
// fputs is told with its own reason, which a later flush no longer has.
bool Printed(FILE* f, const std::string& text, const char* what) {
    errno = 0;
    if (std::fputs(text.c_str(), f) < 0) return CannotWriteText(what, errno);
    return Flushed(f, what);
}

// A loader's warning as one line of ours (WarningLine).
void PrintWarning(const std::string& scene, const std::string& warning) {
    std::fprintf(stderr, "lumbox-render: %s\n", WarningLine(scene, warning).c_str());
}

// The scene to render and the camera to see it through: the room and the
// line's camera, or the file's scene with its camera overridden by the line
// and its planes fitted to the eye. Empty, with the reason printed, when the
// file gives no scene or the camera is refused; *status is then the exit.
std::optional<Scene> SceneToRender(Options& o, int* status) {
    if (o.scene.empty()) return BuiltinScene();
    OpenOptions open;
    open.threads = o.threads;
    open.light = o.light;
    OpenedScene opened = OpenScene(o.scene, open);
    for (const std::string& warning : opened.warnings) PrintWarning(o.scene, warning);
    if (!opened.Ok()) {
        std::fprintf(stderr, "lumbox-render: %s\n", opened.error.message.c_str());
        *status = ExitStatusOf(opened.error);
        return std::nullopt;
    }
    Scene& scene = *opened.scene;
    o.camera = WithGiven(scene.camera, o.camera, o.cameraGiven);
    const CameraOrError made = MakeCamera(o.camera, o.width, o.height);
    if (!made.camera) {
        std::fprintf(stderr, "lumbox-render: the camera of %s, with --eye, --look-at, --up and --fov, is refused: %s\n",
                     o.scene.c_str(), made.error.c_str());
        *status = kExitUsage;
        return std::nullopt;
    }
    FitPlanes(scene, o.camera.eye);
    return std::move(opened.scene);
}

int RenderAndWrite(const Options& o, const Scene& scene, const std::string& shown, Clock::time_point start) {
    OutputFile file;
    if (const int status = OpenOutputOrEnd(file, o.output, shown)) return status;
    FILE* report = ReportStreamOf(file);

    const PictureSettings settings{o.width, o.height, o.samples, o.threads, o.scale, o.camera, o.scene.empty()};
    OutputImage image;
    if (!image.Allocate(o.format, o.width * o.scale, o.height * o.scale)) {
        return CannotWriteTo(shown, "not enough memory for the picture");
    }

    // The bar follows whether stderr, where it is drawn, is a terminal that
    // does not also take the picture.
    const bool bar = !o.quiet && ::isatty(STDERR_FILENO) && !file.SameFileAs(STDERR_FILENO);
    ProgressBar progress(STDERR_FILENO, bar, PictureWork(settings, o.format, o.repeat));
    // PNG's bands are encoded on the render's threads as their rows are done;
    // PPM and EXR into a file no one sees yet are written beside the render.
    std::optional<PngEncoder> png;
    if (o.format == Format::kPng) {
        png.emplace(image, o.png_compression);
        if (!png->Prepare(o.threads)) return CannotWriteTo(shown, "not enough memory for the picture");
    }
    ByteSink sink(file.Descriptor(), g_stop);
    // Into a file no one sees yet, PNG's finished bands go while later ones render.
    if (png && file.Private()) png->WriteWhileEncoding(sink);
    BesideRender beside;
    bool beside_started = false;
    std::vector<double> times;
    int threads_rendered = 0;
    for (int i = 0; i < o.repeat; ++i) {
        const Clock::time_point t0 = Clock::now();
        RowsFinal rows_final;
        if (i + 1 == o.repeat && png) {
            rows_final = [&png](int rows, int thread) { png->EncodeReady(rows, thread); };
        } else if (i + 1 == o.repeat && BesideRender::Writes(o.format) && file.Private()) {
            beside_started = beside.Start(image, sink, o.threads, o.exr_codec);
            if (beside_started) rows_final = [&beside](int rows, int thread) { beside.RowsFinal(rows, thread); };
        }
        const bool done = RenderPicture(scene, settings, image, g_stop, progress, &threads_rendered, rows_final);
        times.push_back(MsSince(t0));
        if (!done) {
            beside.Finish(false);
            progress.Clear();
            return StoppedWriting(file);
        }
    }
    std::string hash_label;
    const std::string hash = o.sha256 ? PictureSha256(settings, image, &hash_label) : std::string();

    const auto rows_written = [&progress, &image](int rows) { progress.Written(rows, image.height); };
    std::string reason;
    const bool written =
        file.Begin(&reason) &&
        (beside_started ? beside.Finish(true)
                        : WriteImage(image, sink, file.Seekable(), o.threads, rows_written, png ? &*png : nullptr, {},
                                     o.exr_codec)) &&
        file.Commit(&reason);
    progress.Clear();
    // Once the new file is in place, a stop that came during the last sync
    // changes nothing: the run succeeded.
    if (!file.Committed() && g_stop) return StoppedWriting(file);
    if (!written) return CannotWriteTo(shown, sink.Failed() ? sink.Reason() : reason);
    if (!report) return 0;  // stdout and stderr both carry the picture

    if (!o.quiet) {
        std::fprintf(report, "wrote %s (%d x %d %s, %d sample%s, %d thread%s): render %s, total %s\n",
                     shown.c_str(), image.width, image.height, FormatName(o.format), o.samples,
                     o.samples == 1 ? "" : "s", threads_rendered, threads_rendered == 1 ? "" : "s",
                     FormatMs(times.back()).c_str(), FormatMs(MsSince(start)).c_str());
    }
    if (o.timing) {
        const TimingSummary t = Summarize(times);
        std::fprintf(report, "median %s, fastest %s per picture\n", FormatMs(t.median_ms).c_str(),
                     FormatMs(t.fastest_ms).c_str());
    }
    if (o.sha256) std::fprintf(report, "%s sha256 %s\n", hash_label.c_str(), hash.c_str());
    return Flushed(report, "the report") ? 0 : kExitIo;
}

int Render(Options o, Clock::time_point start) {
    InstallStopSignals();
    std::string shown;
    if (!Shown(o.output, &shown)) return CannotWriteTo(o.output, "the working folder no longer exists");
    try {
        if (o.merge) return MergeAndWrite(o, shown, start, LUMBOX_VERSION);
        int status = 0;
        const std::optional<Scene> scene = SceneToRender(o, &status);
        if (!scene) return status;
        if (o.part || o.crop) return RenderRegionAndWrite(o, *scene, shown, start, LUMBOX_VERSION);
        return RenderAndWrite(o, *scene, shown, start);
    } catch (const std::bad_alloc&) {
        // The file and the scene were abandoned as the stack unwound.
        return CannotWriteTo(shown, "not enough memory");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Clock::time_point start = Clock::now();
    const ParseResult parsed = ParseOptions(std::vector<std::string>(argv, argv + argc));
    switch (parsed.action) {
    case Action::kHelp:
        return Printed(stdout, UsageText(), "the help text") ? 0 : kExitIo;
    case Action::kVersion:
        return Printed(stdout, std::string("lumbox-render ") + LUMBOX_VERSION + "\n", "the version") ? 0
                                                                                                 : kExitIo;
    case Action::kUsageError:
        std::fprintf(stderr, "lumbox-render: %s\nlumbox-render: try 'lumbox-render --help' for the options\n",
                     parsed.error.c_str());
        return kExitUsage;
    case Action::kRender:
        break;
    }
    return Render(parsed.options, start);
}
