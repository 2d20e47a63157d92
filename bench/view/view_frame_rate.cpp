// The viewer's frame rate while the camera changes every frame: each frame
// the window takes moves the camera a little, so every frame is a new
// camera's first sample, and the next one renders while this one is painted.
// Per size it prints
//   - distinct frames painted per second, the latency from a camera change to
//     the end of the paint that shows it (on xcb after a round trip to the X
//     server, so the server has the picture), and where a frame's time goes:
//     the render pass, the hand-over to the window, the paint;
//   - the renderer alone, frames taken as they finish and no window, after
//     the window has gone: the bound the render passes set;
//   - the time from a key press (W and S in turn, pressed while a still
//     picture gathers samples) to the end of the first paint that shows it:
//     through the X server (a KeyPress event sent to the window) on xcb,
//     offscreen handed to the window as Qt Test does (nothing activates an
//     offscreen window, so the window system's path has no focus to go to);
//   - the process's memory (RSS) while flying and once the still picture has
//     all its samples.
// Not a test: the numbers are the machine's. For the memory figures run one
// size a process (bench/view/view_frame_rate.sh does).
// Usage: view_frame_rate [-platform offscreen|xcb] [--threads N] [--frames N]
//                        [--keys N] [--samples N] [--size WxH]...
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#if LUMBOX_BENCH_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

#include "cli/options.h"
#include "scene/builtin_scene.h"
#include "view/view_camera.h"
#include "view/view_renderer.h"
#include "view/view_window.h"

namespace {

using lumbox::view::ViewFrame;
using lumbox::view::ViewRenderer;
using lumbox::view::ViewWindow;
using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

struct Spread {
    double median = 0, p95 = 0;
};

Spread SpreadOf(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)]};
}

// The process's resident memory now, in MB.
double ResidentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

// The X server's side of the window, where there is one: a round trip, after
// which the server has handled every request before it, and key presses sent
// through it.
class XServer {
public:
    XServer() {
#if LUMBOX_BENCH_XCB
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) m_connection = x11->connection();
#endif
    }
    bool Present() const { return m_connection != nullptr; }

    void RoundTrip() {
#if LUMBOX_BENCH_XCB
        if (m_connection) std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
#endif
    }

    // Sends a press and a release of the key with keysym to window, as the
    // server would deliver a typed key. False where there is no server.
    bool SendKey(QWidget& window, std::uint32_t keysym) {
#if LUMBOX_BENCH_XCB
        if (!m_connection) return false;
        const xcb_keycode_t code = Keycode(keysym);
        if (code == 0) return false;
        const xcb_window_t id = xcb_window_t(window.winId());
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        for (const std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
            xcb_key_press_event_t event{};
            event.response_type = type;
            event.detail = code;
            event.time = XCB_CURRENT_TIME;
            event.root = screen->root;
            event.event = id;
            event.same_screen = 1;
            xcb_send_event(m_connection, 0, id, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&event));
        }
        xcb_flush(m_connection);
        return true;
#else
        (void)window;
        (void)keysym;
        return false;
#endif
    }

private:
#if LUMBOX_BENCH_XCB
    xcb_keycode_t Keycode(std::uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, std::uint8_t(count)), nullptr);
        if (!map) return 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        xcb_keycode_t found = 0;
        for (int i = 0; i < count * map->keysyms_per_keycode && found == 0; ++i)
            if (syms[i] == keysym) found = xcb_keycode_t(setup->min_keycode + i / map->keysyms_per_keycode);
        std::free(map);
        return found;
    }
    xcb_connection_t* m_connection = nullptr;
#else
    void* m_connection = nullptr;
#endif
};

// Paints the window itself when Qt asks for a paint, to know which frame it
// showed and when its parts end: the paint event (the picture drawn into the
// backing store), the flush to the platform, and on xcb the server's share
// (a round trip, after which the server has handled the flush).
class PaintWatch : public QObject {
public:
    struct Paint {
        std::uint64_t generation;
        int samples;
        Clock::time_point start, painted, flushed, end;
    };

    PaintWatch(ViewWindow& window, XServer& server) : m_window(window), m_server(server) {
        window.installEventFilter(this);
    }
    ~PaintWatch() override { m_window.removeEventFilter(this); }

    std::function<void(const Paint&)> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != &m_window) return false;
        if (e->type() == QEvent::Paint) {
            watched->event(e);
            m_paintEnd = Clock::now();
            return true;
        }
        if (e->type() != QEvent::UpdateRequest) return false;
        Paint paint{m_window.Shown().generation, m_window.Shown().samples, Clock::now(), {}, {}, {}};
        m_paintEnd = {};
        watched->event(e);
        paint.flushed = Clock::now();
        paint.painted = m_paintEnd == Clock::time_point{} ? paint.start : m_paintEnd;
        m_server.RoundTrip();
        paint.end = Clock::now();
        if (painted) painted(paint);
        return true;
    }

private:
    ViewWindow& m_window;
    XServer& m_server;
    Clock::time_point m_paintEnd{};
};

struct Options {
    int threads = 1, frames = 400, keys = 30, samples = 64;
    std::vector<QSize> sizes;
};

struct Flight {
    double framesPerSecond = 0;
    Spread latency, pass, handover, paint, flush, server;
    int taken = 0, painted = 0;
};

// Flies: each frame taken moves the camera, until `frames` distinct frames
// have been painted after the first, which warms up.
Flight Fly(QApplication& app, ViewWindow& window, XServer& server, int frames) {
    PaintWatch watch(window, server);
    std::vector<Clock::time_point> changedAt{Clock::now()};  // by generation - first
    const std::uint64_t first = window.Generation();
    std::vector<double> latencies, passes, handovers, paints, flushes, servers;
    std::uint64_t lastPainted = 0;
    int painted = 0, taken = 0;
    Clock::time_point start{};
    const auto change = [&] {
        window.SetCamera(lumbox::view::Orbit(window.Camera(), 0.002, 0));
        changedAt.push_back(Clock::now());
    };
    QObject::connect(&window, &ViewWindow::frameShown, &window, [&](quint64 generation, int) {
        if (generation != window.Generation() || painted > frames) return;
        ++taken;
        const ViewFrame& f = window.Shown();
        if (painted > 0) {
            passes.push_back(f.passSeconds * 1e3);
            if (f.finishedAt != Clock::time_point{}) handovers.push_back(MsBetween(f.finishedAt, Clock::now()));
        }
        change();
    });
    watch.painted = [&](const PaintWatch::Paint& p) {
        if (p.generation <= lastPainted || p.generation < first || painted > frames) return;
        lastPainted = p.generation;
        if (painted++ == 0) {
            start = p.end;
            return;
        }
        if (p.generation - first < changedAt.size()) latencies.push_back(MsBetween(changedAt[p.generation - first], p.end));
        paints.push_back(MsBetween(p.start, p.painted));
        flushes.push_back(MsBetween(p.painted, p.flushed));
        servers.push_back(MsBetween(p.flushed, p.end));
        if (painted > frames) QCoreApplication::exit(0);
    };
    app.exec();
    QObject::disconnect(&window, &ViewWindow::frameShown, &window, nullptr);
    Flight f;
    f.framesPerSecond = frames / (MsBetween(start, Clock::now()) / 1e3);
    f.latency = SpreadOf(latencies);
    f.pass = SpreadOf(passes);
    f.handover = SpreadOf(handovers);
    f.paint = SpreadOf(paints);
    f.flush = SpreadOf(flushes);
    f.server = SpreadOf(servers);
    f.taken = taken;
    f.painted = painted - 1;
    return f;
}

// Key presses while the still picture gathers samples: W and S in turn, each
// once the picture after the last one has 3 samples.
Spread PressKeys(QApplication& app, ViewWindow& window, XServer& server, int presses) {
    PaintWatch watch(window, server);
    std::vector<double> times;
    std::uint64_t awaited = 0;
    Clock::time_point pressedAt{};
    int done = 0;
    const auto press = [&] {
        awaited = window.Generation() + 1;
        pressedAt = Clock::now();
        const bool forward = done % 2 == 0;
        if (!server.SendKey(window, forward ? 'w' : 's'))
            QTest::keyClick(&window, forward ? Qt::Key_W : Qt::Key_S);
    };
    watch.painted = [&](const PaintWatch::Paint& p) {
        if (awaited == 0 || p.generation < awaited) return;
        times.push_back(MsBetween(pressedAt, p.end));
        awaited = 0;
        if (++done == presses) QCoreApplication::exit(0);
    };
    QObject::connect(&window, &ViewWindow::frameShown, &window, [&](quint64 generation, int samples) {
        if (awaited == 0 && done < presses && generation == window.Generation() && samples >= 3) press();
    });
    if (presses > 0) {
        if (window.Shown().samples >= 3) press();
        app.exec();
    }
    QObject::disconnect(&window, &ViewWindow::frameShown, &window, nullptr);
    return SpreadOf(times);
}

// Waits until the still picture has all its samples.
void AwaitStill(QApplication& app, ViewWindow& window, int samples) {
    if (window.Shown().samples == samples && window.Shown().generation == window.Generation()) return;
    QObject::connect(&window, &ViewWindow::frameShown, &window, [&](quint64 generation, int shown) {
        if (generation == window.Generation() && shown == samples) QCoreApplication::exit(0);
    });
    app.exec();
    QObject::disconnect(&window, &ViewWindow::frameShown, &window, nullptr);
}

// The renderer without a window: each frame taken as soon as it is ready and
// the next camera requested at once, on this thread.
Flight RendererAlone(const lumbox::Scene& scene, const Options& o, QSize size) {
    std::mutex mutex;
    std::condition_variable ready;
    bool fresh = false;
    ViewRenderer renderer(scene, o.samples, o.threads, [&] {
        const std::lock_guard<std::mutex> lock(mutex);
        fresh = true;
        ready.notify_one();
    });
    lumbox::CameraSettings camera = lumbox::kBuiltinCamera;
    ViewFrame frame;
    std::uint64_t generation = 1;
    std::vector<double> passes, latencies;
    Clock::time_point requested = Clock::now(), start{};
    renderer.Request(camera, size.width(), size.height(), generation);
    for (int shown = 0; shown <= o.frames;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return fresh; });
            fresh = false;
        }
        if (!renderer.TakeFrame(frame) || frame.generation != generation) continue;
        const Clock::time_point now = Clock::now();
        if (shown++ == 0) {
            start = now;
        } else {
            passes.push_back(frame.passSeconds * 1e3);
            latencies.push_back(MsBetween(requested, now));
        }
        camera = lumbox::view::Orbit(camera, 0.002, 0);
        requested = Clock::now();
        renderer.Request(camera, size.width(), size.height(), ++generation);
    }
    Flight f;
    f.framesPerSecond = o.frames / (MsBetween(start, Clock::now()) / 1e3);
    f.latency = SpreadOf(latencies);
    f.pass = SpreadOf(passes);
    return f;
}

bool ParseOptions(const QStringList& arguments, Options& o) {
    QCommandLineParser parser;
    const QCommandLineOption threads("threads", "render threads (default: the CPUs)", "N");
    const QCommandLineOption frames("frames", "frames a size (default 400)", "N");
    const QCommandLineOption keys("keys", "key presses a size (default 30)", "N");
    const QCommandLineOption samples("samples", "the still picture's samples (default 64)", "N");
    const QCommandLineOption size("size", "a picture size in device pixels (default the three)", "WxH");
    parser.addOptions({threads, frames, keys, samples, size});
    parser.addHelpOption();
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "view_frame_rate: %s\n", qPrintable(parser.errorText()));
        return false;
    }
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return false;
    }
    o.threads = parser.isSet(threads) ? parser.value(threads).toInt() : lumbox::cli::AvailableCpus();
    if (parser.isSet(frames)) o.frames = parser.value(frames).toInt();
    if (parser.isSet(keys)) o.keys = parser.value(keys).toInt();
    if (parser.isSet(samples)) o.samples = parser.value(samples).toInt();
    for (const QString& text : parser.values(size)) {
        const QStringList sides = text.split('x');
        if (sides.size() != 2 || sides[0].toInt() < 1 || sides[1].toInt() < 1) {
            std::fprintf(stderr, "view_frame_rate: --size takes WxH, not '%s'\n", qPrintable(text));
            return false;
        }
        o.sizes.push_back(QSize(sides[0].toInt(), sides[1].toInt()));
    }
    if (o.sizes.empty()) o.sizes = {QSize(1280, 720), QSize(1920, 1080), QSize(3840, 2160)};
    return o.threads >= 1 && o.frames >= 2 && o.keys >= 0 && o.samples >= 3;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Options o;
    if (!ParseOptions(QCoreApplication::arguments(), o)) return 2;
    const lumbox::Scene room = lumbox::BuiltinScene();
    XServer server;
    std::printf("%s%s, %d threads, %d frames and %d key presses a size, still pictures of %d samples\n",
                qPrintable(QGuiApplication::platformName()), server.Present() ? " (paints timed to a server round trip)" : "",
                o.threads, o.frames, o.keys, o.samples);
    for (const QSize size : o.sizes) {
        Flight flight;
        Spread keys;
        double flyingMb = 0, stillMb = 0;
        QSize device;
        {
            ViewWindow window(room, o.samples, o.threads);
            // The size is in device pixels; the window's is in logical ones.
            const double ratio = window.devicePixelRatioF();
            window.resize(QSize(int(size.width() / ratio + 0.5), int(size.height() / ratio + 0.5)));
            window.show();
            window.activateWindow();
            flight = Fly(app, window, server, o.frames);
            flyingMb = ResidentMb();
            keys = PressKeys(app, window, server, o.keys);
            AwaitStill(app, window, o.samples);
            stillMb = ResidentMb();
            device = window.RenderSize();
        }
        const Flight alone = RendererAlone(room, o, device);
        std::printf("%5d x %-5d %6.1f frames/s; latency median %.2f ms, 95th %.2f", device.width(), device.height(),
                    flight.framesPerSecond, flight.latency.median, flight.latency.p95);
        if (o.keys > 0) std::printf("; key to frame median %.2f ms, 95th %.2f", keys.median, keys.p95);
        std::printf("\n              a frame's medians: pass %.2f ms, hand-over %.2f, paint %.2f, flush %.2f, server %.2f;"
                    " %d of %d taken painted\n",
                    flight.pass.median, flight.handover.median, flight.paint.median, flight.flush.median,
                    flight.server.median, flight.painted, flight.taken);
        std::printf("              renderer alone %6.1f frames/s, pass median %.2f ms, request to frame %.2f ms\n",
                    alone.framesPerSecond, alone.pass.median, alone.latency.median);
        std::printf("              memory %.0f MB flying, %.0f MB still at %d samples\n", flyingMb, stillMb, o.samples);
        std::fflush(stdout);
    }
    return 0;
}
