// The viewer's frame rate while the camera changes every frame: each shown
// frame moves the camera a little, so every frame is a new camera's first
// sample. Prints distinct frames per second and the latency from a camera
// change to the frame that shows it, per size. Not a test: the numbers are
// the machine's.
// Usage: view_frame_rate [-platform offscreen|xcb] [THREADS [FRAMES]]
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/options.h"
#include "scene/builtin_scene.h"
#include "view/view_window.h"

using lumbox::view::ViewWindow;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int threads = args.size() > 1 ? args[1].toInt() : lumbox::cli::AvailableCpus();
    const int frames = args.size() > 2 ? args[2].toInt() : 400;
    const lumbox::Scene room = lumbox::BuiltinScene();
    std::printf("%s, %d threads, %d frames a size\n", qPrintable(QGuiApplication::platformName()), threads, frames);
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080), QSize(3840, 2160)}) {
        ViewWindow window(room, 64, threads);
        window.resize(size);
        window.show();
        QElapsedTimer clock;
        std::vector<double> latencies, passes;
        qint64 changed = 0;
        int shown = 0;
        QObject::connect(&window, &ViewWindow::frameShown, &window, [&](quint64 generation, int) {
            if (generation != window.Generation()) return;
            if (shown == 0) clock.start();  // the first frame also warms up
            else latencies.push_back((clock.nsecsElapsed() - changed) / 1e6), passes.push_back(window.Shown().passSeconds * 1e3);
            if (++shown > frames) return app.quit();
            changed = clock.nsecsElapsed();
            window.SetCamera(lumbox::view::Orbit(window.Camera(), 0.002, 0));
        });
        app.exec();
        const double seconds = clock.nsecsElapsed() / 1e9;
        std::sort(latencies.begin(), latencies.end());
        std::sort(passes.begin(), passes.end());
        const QSize device = window.RenderSize();
        std::printf("%5d x %-5d %7.1f frames/s  latency median %.2f ms, 95th %.2f ms; render pass median %.2f ms\n",
                    device.width(), device.height(), frames / seconds, latencies[latencies.size() / 2],
                    latencies[latencies.size() * 95 / 100], passes[passes.size() / 2]);
    }
    return 0;
}
