// Time from the Render click to the render loop's final paint, against the
// headless time of one picture in the same run: the difference is what scaling,
// painting and the drains of the queue cost. On the offscreen platform unless
// QT_QPA_PLATFORM names another (bench.sh also runs it on xcb under Xvfb,
// where each repaint goes to the X server).
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "lumbox_dlg.h"
#include "render/frame_buffer.h"
#include "render/render_step.h"
#include "scene/builtin_scene.h"

namespace {

constexpr int kRuns = 15;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double HeadlessMs() {
    QElapsedTimer timer;
    timer.start();
    lumbox::ResetRender();
    while (lumbox::RenderStep() != 0) {
    }
    return timer.nsecsElapsed() / 1e6;
}

// The click itself returns only after the final paint: the loop is synchronous.
double DialogMs(CLumboxDlg& dlg) {
    QPushButton* render = dlg.findChild<QPushButton*>(QStringLiteral("1000"));
    QElapsedTimer timer;
    timer.start();
    render->click();
    return timer.nsecsElapsed() / 1e6;
}

void Measure(const char* label, int width, int height) {
    CLumboxDlg dlg;
    if (width > 0) dlg.resize(width, height);
    dlg.show();
    for (int k = 0; k < 20; ++k) QApplication::processEvents();
    const int side = std::min(dlg.height() - 20, dlg.width() - 130);

    std::vector<double> headless, dialog;
    for (int run = 0; run < kRuns; ++run) {
        headless.push_back(HeadlessMs());
        dialog.push_back(DialogMs(dlg));
    }
    const double h = Median(headless), d = Median(dialog);
    std::printf("%-8s S = %4d  headless %8.1f ms  dialog %8.1f ms  painting adds %5.1f %%  (%d loop paints)\n",
                label, side, h, d, 100.0 * (d - h) / h, dlg.LoopPaintCount() / kRuns);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    lumbox::BuildScene();
    std::printf("Render click to final paint on %s, median of %d runs (goal: +25 %% at the default size, "
                "+50 %% at S = 1000)\n", qPrintable(QGuiApplication::platformName()), kRuns);
    Measure("default", 0, 0);
    Measure("large", 1130, 1020);
    lumbox::DestroyScene();
    return 0;
}
