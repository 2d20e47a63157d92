#include <QApplication>
#include <QCommandLineParser>
#include <QStringList>

#include <QFile>
#include <QMenuBar>
#include <QSize>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "desktop/display_check.h"
#include "desktop/qt_options.h"
#include "desktop/qt_start.h"
#include "open/open_scene.h"
#include "render/picture_job.h"
#include "scene/builtin_scene.h"
#include "view/view_camera.h"
#include "view/view_main_window.h"

namespace {

constexpr int kDefaultSamples = 64;
constexpr int kExitUsage = 2;

struct ViewOptions {
    int samples = kDefaultSamples;
    int threads = 1;
    QString scene;  // a scene file to show in place of the room
};

// The arguments without Qt's own options, which QApplication takes later:
// ours are read before Qt loads a platform, so --help and a bad value are
// answered without a display.
QStringList OwnArguments(int argc, char** argv) {
    QStringList own{QString::fromLocal8Bit(argv[0])};
    for (int i = 1; i < argc; ++i) {
        if (const lumbox::QtOption* qt = lumbox::QtOptionNamed(argv[i])) {
            if (qt->takes_value) ++i;
            continue;
        }
        own << QString::fromLocal8Bit(argv[i]);
    }
    return own;
}

// value as a count in lo .. hi; false with a message on stderr.
bool CountOption(const QCommandLineParser& parser, const QCommandLineOption& option, int lo, int hi, int& out) {
    if (!parser.isSet(option)) return true;
    bool ok = false;
    const int value = parser.value(option).toInt(&ok);
    if (ok && value >= lo && value <= hi) {
        out = value;
        return true;
    }
    std::fprintf(stderr, "lumbox-view: --%s takes a whole number from %d to %d, not '%s'\n",
                 qPrintable(option.names().constLast()), lo, hi, qPrintable(parser.value(option)));
    return false;
}

// Why the parser refused the line, in lower case as every message here.
QString Refusal(const QCommandLineParser& parser) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString& name = unknown.first();
        return QStringLiteral("unknown option '%1%2'").arg(name.size() == 1 ? "-" : "--", name);
    }
    QString text = parser.errorText();
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    if (!text.isEmpty()) text[0] = text[0].toLower();
    return text;
}

// Reads the line; returns -1 to go on, or the exit status.
int ParseLine(int argc, char** argv, ViewOptions& o) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Flies through Lumbox's room, or the scene in FILE (Wavefront OBJ with its MTL, or glTF 2.0: "
                       ".gltf, .glb), rendered live. F1 in the window shows the keys."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("a scene file to open (default: the room)"),
                                 QStringLiteral("[FILE]"));
    const QCommandLineOption samples(
        QStringLiteral("samples"),
        QStringLiteral("samples per pixel a still picture gathers, from 1 to %1 (default %2)")
            .arg(lumbox::PictureJob::kMaxSamples)
            .arg(kDefaultSamples),
        QStringLiteral("N"));
    const QCommandLineOption threads(
        QStringLiteral("threads"), QStringLiteral("render threads, from 1 to 1024 (default: the CPUs this process may use)"),
        QStringLiteral("N"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("show this text"));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("show the version"));
    parser.addOptions({samples, threads, help, version});
    if (!parser.parse(OwnArguments(argc, argv))) {
        std::fprintf(stderr, "lumbox-view: %s\nTry 'lumbox-view --help' for the options.\n",
                     qPrintable(Refusal(parser)));
        return kExitUsage;
    }
    if (parser.isSet(help) || parser.isSet(version)) {
        // Without an application object the parser cannot name the program.
        const QString usage = parser.helpText();
        const QString text = parser.isSet(help)
                                 ? QStringLiteral("Usage: lumbox-view [options] [FILE]") + usage.mid(usage.indexOf(QLatin1Char('\n')))
                                 : QStringLiteral("lumbox-view " LUMBOX_VERSION "\n");
        std::fputs(qPrintable(text), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        std::fprintf(stderr, "lumbox-view: opens one file, not also '%s'\n", qPrintable(files[1]));
        return kExitUsage;
    }
    if (!files.isEmpty()) o.scene = files.first();
    o.threads = lumbox::cli::AvailableCpus();
    if (!CountOption(parser, samples, 1, lumbox::PictureJob::kMaxSamples, o.samples) ||
        !CountOption(parser, threads, 1, 1024, o.threads))
        return kExitUsage;
    return -1;
}

// The scene file of the line, loaded before the window opens: a file that
// cannot be shown ends the program as it ends lumbox-render.
std::optional<lumbox::Scene> OpenOnLine(const ViewOptions& o, std::vector<std::string>& warnings, int& status) {
    lumbox::OpenOptions open;
    open.threads = o.threads;
    lumbox::OpenedScene opened = lumbox::OpenScene(QFile::encodeName(o.scene).toStdString(), open);
    if (!opened.Ok()) {
        std::fprintf(stderr, "lumbox-view: %s\n", opened.error.message.c_str());
        status = lumbox::ExitStatusOf(opened.error);
        return std::nullopt;
    }
    if (const std::string why = lumbox::view::CameraRefusal(*opened.scene); !why.empty()) {
        std::fprintf(stderr, "lumbox-view: %s: %s\n", qPrintable(o.scene), why.c_str());
        status = kExitUsage;
        return std::nullopt;
    }
    warnings = std::move(opened.warnings);
    return std::move(opened.scene);
}

}  // namespace

int main(int argc, char* argv[]) {
    ViewOptions options;
    if (const int status = ParseLine(argc, argv, options); status >= 0) return status;
    // The file before the display: a bad line is answered wherever it is run.
    std::optional<lumbox::Scene> opened;
    std::vector<std::string> warnings;
    if (!options.scene.isEmpty()) {
        int status = 0;
        opened = OpenOnLine(options, warnings, status);
        if (!opened) return status;
    }
    if (!lumbox::HasDisplay()) {
        std::fprintf(stderr, "%s\n", lumbox::NoDisplayMessage("lumbox-view").c_str());
        return lumbox::kExitNoDisplay;
    }
    lumbox::HoldQtMessages("lumbox-view");
    QApplication app(argc, argv);
    lumbox::ReleaseQtMessages();
    QApplication::setApplicationName(QStringLiteral("lumbox-view"));
    QApplication::setApplicationVersion(QStringLiteral(LUMBOX_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(LUMBOX_VIEW_ID));

    const lumbox::Scene room = lumbox::BuiltinScene();
    lumbox::view::ViewMainWindow window(room, options.samples, options.threads);
    if (opened) window.Picture().ShowScene(std::move(*opened), options.scene, warnings);
    window.resize(window.sizeHint().expandedTo(QSize(960, 540 + window.menuBar()->sizeHint().height())));
    window.show();
    return app.exec();
}
