// lumbox-render: the dialog's picture, rendered headless and written to a file.

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/atomic_file.h"
#include "cli/image_encoding.h"
#include "cli/options.h"
#include "cli/render_timing.h"
#include "render/frame_buffer.h"
#include "scene/builtin_scene.h"

namespace {

using namespace lumbox;
using namespace lumbox::cli;

constexpr int kExitWriteError = 1;
constexpr int kExitUsage = 2;

std::string AbsolutePath(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
}

std::string FrameBufferSha256() {
    const QByteArrayView bytes(GetFrameBuffer(), sizeof(FrameBuffer::bytes));
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

int Render(const Options& o) {
    BuildScene();
    std::vector<double> times;
    for (int i = 0; i < o.repeat; ++i) times.push_back(RenderPicture());

    const std::string data = WantsPpm(o.output) ? EncodePpm(GetFrameBuffer(), o.scale)
                                                : EncodePng(GetFrameBuffer(), o.scale);
    const std::string shown = AbsolutePath(o.output);
    std::string reason = "the PNG encoder failed";
    if (data.empty() || !WriteFileAtomically(o.output, data.data(), data.size(), &reason)) {
        std::fprintf(stderr, "lumbox-render: cannot write %s: %s\n", shown.c_str(), reason.c_str());
        DestroyScene();
        return kExitWriteError;
    }

    const int side = kImageSize * o.scale;
    std::printf("wrote %s (%d x %d) in %.1f ms\n", shown.c_str(), side, side, times.back());
    if (o.timing) {
        const TimingSummary t = Summarize(times);
        std::printf("median %.1f ms, fastest %.1f ms per picture\n", t.median_ms, t.fastest_ms);
    }
    if (o.sha256) std::printf("frame buffer sha256 %s\n", FrameBufferSha256().c_str());
    DestroyScene();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const ParseResult parsed = ParseOptions(argc, argv);
    switch (parsed.action) {
    case Action::kHelp:
        std::fputs(UsageText(), stdout);
        return 0;
    case Action::kVersion:
        std::printf("lumbox-render %s\n", LUMBOX_VERSION);
        return 0;
    case Action::kUsageError:
        std::fprintf(stderr, "lumbox-render: %s\n%s", parsed.error.c_str(), UsageText());
        return kExitUsage;
    case Action::kRender:
        break;
    }
    return Render(parsed.options);
}
