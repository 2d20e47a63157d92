#include "view/view_window.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <utility>

#include "cli/byte_sink.h"
#include "cli/output_file.h"
#include "cli/output_format.h"
#include "view/render_command.h"

namespace lumbox::view {
namespace {

constexpr double kDegree = M_PI / 180;
// Key steps: a turn, an orbit, a pan and a dolly share, a flight as a share of the scene.
constexpr double kTurnStep = 2 * kDegree;
constexpr double kOrbitStep = 5 * kDegree;
constexpr double kPanStep = 0.02;
constexpr double kDollyStep = 0.1;
constexpr double kFlyStep = 0.02;
// Mouse: an orbit per logical pixel dragged, a dolly share per wheel notch.
constexpr double kOrbitPerPixel = 0.3 * kDegree;
constexpr double kDollyPerNotch = 0.1;

struct KeyHelp {
    const char* keys;
    const char* action;
};

constexpr KeyHelp kKeys[] = {
    {"Left drag", "turn the room around the look-at point"},
    {"Shift+arrows", "orbit the eye around the look-at point"},
    {"Right or middle drag, Ctrl+arrows", "pan"},
    {"Wheel, + and -", "dolly towards or away from the look-at point"},
    {"W S", "fly forward, back"},
    {"A D", "fly left, right"},
    {"Q E", "fly down, up"},
    {"Arrows", "turn"},
    {"R", "return to the scene's camera"},
    {"C", "print the lumbox-render command of this picture (and copy it)"},
    {"Ctrl+O, or drop a file", "open a scene file: OBJ, glTF (.gltf, .glb)"},
    {"Ctrl+S", "save the picture as PNG, PPM or EXR"},
    {"O, Tab", "show or hide frames and rays per second"},
    {"F1, ?", "show or hide these keys"},
    {"Esc", "hide these keys"},
    {"Ctrl+Q, Ctrl+W", "close the window"},
};

const QString kTitle = QStringLiteral("Lumbox View");

// The one local file a drag carries, or none.
QString DroppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl url = data->urls().first();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

ViewWindow::ViewWindow(const Scene& scene, int sampleLimit, int threads, QWidget* parent)
    : QWidget(parent), m_scene(&scene), m_sampleLimit(sampleLimit), m_threads(threads), m_camera(scene.camera) {
    setWindowTitle(kTitle);
    QIcon icon;
    for (const int side : {16, 32}) icon.addFile(QStringLiteral(":/res/icon/128/lumbox-%1.png").arg(side));
    setWindowIcon(icon);
    setAccessibleName(QStringLiteral("Lumbox View"));
    setAccessibleDescription(QStringLiteral("The room rendered live; press F1 for the keys"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(32, 32);
    setAcceptDrops(true);
    resize(960, 540);
    m_clock.start();
    StartRenderer();
}

ViewWindow::~ViewWindow() {
    // The load's result is posted to this window: dropped with it once the thread is done.
    if (m_loader.joinable()) m_loader.join();
    m_renderer.reset();
}

void ViewWindow::StartRenderer() {
    m_renderer = std::make_unique<ViewRenderer>(*m_scene, m_sampleLimit, m_threads, [this] {
        QMetaObject::invokeMethod(this, [this] { TakeFrame(); }, Qt::QueuedConnection);
    });
}

void ViewWindow::ShowScene(Scene scene, const QString& path, const std::vector<std::string>& warnings) {
    // The renderer reads the old scene until it is stopped; only then may it go.
    m_renderer.reset();
    m_opened = std::make_unique<const Scene>(std::move(scene));
    m_scene = m_opened.get();
    m_sceneFile = QFileInfo(path).absoluteFilePath();
    m_camera = m_scene->camera;
    m_shown = ViewFrame{};
    StartRenderer();
    const QString name = QFileInfo(path).fileName();
    setWindowTitle(QStringLiteral("%1 — %2").arg(name, kTitle));
    setAccessibleDescription(QStringLiteral("%1 rendered live; press F1 for the keys").arg(name));
    QStringList lines;
    const std::string file = QFile::encodeName(path).toStdString();
    for (const std::string& warning : warnings) {
        const std::string line = WarningLine(file, warning);
        std::fprintf(stderr, "lumbox-view: %s\n", line.c_str());
        lines << QString::fromLocal8Bit(line.c_str());
    }
    Say(lines.join(QLatin1Char('\n')));
    RequestFrame();
    emit sceneOpened(m_sceneFile);
}

void ViewWindow::Open(const QString& path) {
    if (m_loader.joinable()) {
        m_nextFile = path;
        return;
    }
    StartLoad(path);
}

void ViewWindow::StartLoad(const QString& path) {
    Say(QStringLiteral("loading %1 …").arg(QFileInfo(path).fileName()));
    OpenOptions options;
    options.threads = m_threads;
    m_loader = std::thread([this, path, options, file = QFile::encodeName(path).toStdString()] {
        // Shared, so that the posted call may be copied; it owns the scene until the window takes it.
        const auto opened = std::make_shared<OpenedScene>(OpenScene(file, options));
        QMetaObject::invokeMethod(this, [this, path, opened] { FinishLoad(path, *opened); }, Qt::QueuedConnection);
    });
}

void ViewWindow::FinishLoad(const QString& path, OpenedScene& opened) {
    m_loader.join();
    if (!m_nextFile.isEmpty()) {
        // A newer Open came while this one loaded: it wins.
        StartLoad(std::exchange(m_nextFile, QString()));
        return;
    }
    std::string why = opened.Ok() ? CameraRefusal(*opened.scene) : opened.error.message;
    if (opened.Ok() && why.empty()) return ShowScene(std::move(*opened.scene), path, opened.warnings);
    if (opened.Ok()) why = QFile::encodeName(path).toStdString() + ": " + why;
    const QString message = QString::fromLocal8Bit(why.c_str());
    std::fprintf(stderr, "lumbox-view: %s\n", why.c_str());
    Say(message);
    // Not modal: the window goes on rendering behind it.
    auto* box = new QMessageBox(QMessageBox::Warning, kTitle, message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    emit openFailed(message);
}

void ViewWindow::OpenWithDialog() {
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open a scene"), QString(),
        QStringLiteral("Scenes (*.obj *.gltf *.glb);;Wavefront OBJ (*.obj);;glTF (*.gltf *.glb);;Any file (*)"));
    if (!path.isEmpty()) Open(path);
}

void ViewWindow::dragEnterEvent(QDragEnterEvent* e) {
    if (!DroppedFile(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void ViewWindow::dropEvent(QDropEvent* e) {
    const QString path = DroppedFile(e->mimeData());
    if (path.isEmpty()) return;
    e->acceptProposedAction();
    Open(path);
}

QSize ViewWindow::RenderSize() const {
    const double ratio = devicePixelRatioF();
    const auto side = [ratio](int logical) {
        return std::clamp(int(std::lround(logical * ratio)), 1, PictureJob::kMaxSize);
    };
    return {side(width()), side(height())};
}

void ViewWindow::SetCamera(const CameraSettings& camera) {
    // A camera the core refuses (a flight to where the numbers overflow) is no move.
    if (SameCamera(camera, m_camera) ||
        !MakeCamera(WithScenePlanes(camera, *m_scene), std::max(m_requestedSize.width(), 1),
                    std::max(m_requestedSize.height(), 1)).camera)
        return;
    m_camera = camera;
    m_message.clear();
    RequestFrame();
}

void ViewWindow::RequestFrame() {
    m_requestedSize = RenderSize();
    m_renderer->Request(m_camera, m_requestedSize.width(), m_requestedSize.height(), ++m_generation);
}

void ViewWindow::TakeFrame() {
    if (!m_renderer->TakeFrame(m_shown)) return;
    const qint64 now = m_clock.elapsed();
    m_frameTimes.push_back(now);
    while (m_frameTimes.front() < now - 1000) m_frameTimes.pop_front();
    update();
    emit frameShown(m_shown.generation, m_shown.samples);
}

QString ViewWindow::Command() const {
    return QString::fromLocal8Bit(RenderCommand(m_shown.camera, m_shown.width, m_shown.height, m_shown.samples,
                                                QFile::encodeName(m_sceneFile).toStdString())
                                      .c_str());
}

void ViewWindow::PrintCommand() {
    if (m_shown.samples == 0) return;
    const QString command = Command();
    std::printf("%s\n", command.toLocal8Bit().constData());
    std::fflush(stdout);
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(command);
    Say(QStringLiteral("command printed and copied"));
}

bool ViewWindow::SaveTo(const QString& path, QString* reason) {
    const std::string target = path.toStdString();
    const cli::PathFormat named = cli::FormatOfPath(target);
    if (named.kind == cli::PathFormat::kForeign) {
        *reason = QStringLiteral("%1: not a .png, .ppm or .exr name").arg(path);
        return false;
    }
    const cli::Format format = named.kind == cli::PathFormat::kOurs ? named.format : cli::Format::kPng;
    cli::OutputImage image;
    CameraSettings camera;
    int samples = 0;
    if (!m_renderer->Snapshot(format, image, camera, samples)) {
        *reason = QStringLiteral("no picture yet");
        return false;
    }
    const std::atomic<bool> cancel{false};
    std::string why;
    cli::OutputFile file;
    bool written = file.Open(target, cancel, &why) && file.Begin(&why);
    if (written) {
        cli::ByteSink sink(file.Descriptor(), cancel);
        written = cli::WriteImage(image, sink, file.Seekable(), 1) && file.Commit(&why);
        if (!written && sink.Failed()) why = sink.Reason();
    }
    if (!written) {
        if (!file.Committed()) file.Abort();
        *reason = QStringLiteral("%1: %2").arg(path, QString::fromStdString(why));
        return false;
    }
    return true;
}

void ViewWindow::SaveWithDialog() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the picture"),
                                                      QStringLiteral("lumbox-view.png"),
                                                      QStringLiteral("PNG (*.png);;OpenEXR (*.exr);;PPM (*.ppm)"));
    if (path.isEmpty()) return;
    QString reason;
    Say(SaveTo(path, &reason) ? QStringLiteral("saved %1").arg(path) : reason);
}

void ViewWindow::Say(const QString& message) {
    m_message = message;
    update();
}

QString ViewWindow::HelpText() {
    QString text;
    for (const KeyHelp& k : kKeys) text += QStringLiteral("%1\t%2\n").arg(QLatin1String(k.keys), QLatin1String(k.action));
    return text;
}

bool ViewWindow::event(QEvent* e) {
    // Tab toggles the overlay instead of moving the focus: the window has no other control.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab) {
        m_overlay = !m_overlay;
        update();
        return true;
    }
    return QWidget::event(e);
}

void ViewWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Black only where the picture does not reach (a resize it has not caught
    // up with): filling under it too would cost a third of a large frame's paint.
    QRegion uncovered(rect());
    const double ratio = devicePixelRatioF();
    if (m_shown.samples > 0)
        uncovered -= QRect(0, 0, int(m_shown.width / ratio), int(m_shown.height / ratio));
    for (const QRect& r : uncovered) painter.fillRect(r, Qt::black);
    if (m_shown.samples > 0) {
        const QImage picture(reinterpret_cast<const uchar*>(m_shown.pixels.data()), m_shown.width, m_shown.height,
                             qsizetype(m_shown.width) * 4, QImage::Format_RGB32);
        // One device pixel each: a ratio set on the image would copy it.
        painter.drawImage(QRectF(0, 0, m_shown.width / ratio, m_shown.height / ratio), picture);
    }
    painter.setPen(Qt::white);
    QString corner = QStringLiteral("%1 / %2 samples").arg(m_shown.samples).arg(m_renderer->SampleLimit());
    if (m_overlay) {
        const double rays = m_shown.passSeconds > 0 ? double(m_shown.width) * m_shown.height / m_shown.passSeconds : 0;
        corner = QStringLiteral("%1 frames/s, %2 M rays/s, %3\n%4 x %5 device pixels")
                     .arg(m_frameTimes.size())
                     .arg(rays / 1e6, 0, 'f', 1)
                     .arg(corner)
                     .arg(m_shown.width)
                     .arg(m_shown.height);
    }
    if (!m_message.isEmpty()) corner += QLatin1Char('\n') + m_message;
    // Text on a dark box, readable over any part of the room.
    const QRect text = painter.boundingRect(rect().adjusted(8, 8, -8, -8), Qt::AlignLeft | Qt::AlignBottom, corner);
    painter.fillRect(text.adjusted(-4, -2, 4, 2), QColor(0, 0, 0, 160));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignBottom, corner);
    if (m_help) PaintHelp(painter);
}

void ViewWindow::PaintHelp(QPainter& painter) const {
    const QFontMetrics metrics = painter.fontMetrics();
    int keysWidth = 0, actionsWidth = 0;
    for (const KeyHelp& k : kKeys) {
        keysWidth = std::max(keysWidth, metrics.horizontalAdvance(QLatin1String(k.keys)));
        actionsWidth = std::max(actionsWidth, metrics.horizontalAdvance(QLatin1String(k.action)));
    }
    const int line = metrics.lineSpacing(), gap = 2 * metrics.averageCharWidth(), margin = 12;
    const QRect box(20, 20, keysWidth + gap + actionsWidth + 2 * margin, int(std::size(kKeys)) * line + 2 * margin);
    painter.fillRect(box, QColor(0, 0, 0, 200));
    int y = box.top() + margin;
    for (const KeyHelp& k : kKeys) {
        painter.drawText(QRect(box.left() + margin, y, keysWidth, line), Qt::AlignLeft, QLatin1String(k.keys));
        painter.drawText(QRect(box.left() + margin + keysWidth + gap, y, actionsWidth, line), Qt::AlignLeft,
                         QLatin1String(k.action));
        y += line;
    }
}

void ViewWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (RenderSize() != m_requestedSize) RequestFrame();
}

bool ViewWindow::MoveByKey(int key, Qt::KeyboardModifiers modifiers) {
    const double size = SceneSize(*m_scene), fly = kFlyStep * size;
    const bool shift = modifiers & Qt::ShiftModifier, ctrl = modifiers & Qt::ControlModifier;
    const auto arrow = [&](double dx, double dy) {
        // The keys move the eye; a drag turns the room the other way.
        if (shift) return Orbit(m_camera, -dx * kOrbitStep, dy * kOrbitStep);
        if (ctrl) return Pan(m_camera, dx * kPanStep, dy * kPanStep);
        return Turn(m_camera, -dx * kTurnStep, dy * kTurnStep);
    };
    CameraSettings next = m_camera;
    switch (key) {
    case Qt::Key_W: next = Fly(m_camera, fly, 0, 0); break;
    case Qt::Key_S: next = Fly(m_camera, -fly, 0, 0); break;
    case Qt::Key_A: next = Fly(m_camera, 0, -fly, 0); break;
    case Qt::Key_D: next = Fly(m_camera, 0, fly, 0); break;
    case Qt::Key_Q: next = Fly(m_camera, 0, 0, -fly); break;
    case Qt::Key_E: next = Fly(m_camera, 0, 0, fly); break;
    case Qt::Key_Left: next = arrow(-1, 0); break;
    case Qt::Key_Right: next = arrow(1, 0); break;
    case Qt::Key_Up: next = arrow(0, 1); break;
    case Qt::Key_Down: next = arrow(0, -1); break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: next = Dolly(m_camera, kDollyStep, size); break;
    case Qt::Key_Minus: next = Dolly(m_camera, -kDollyStep, size); break;
    case Qt::Key_R: next = m_scene->camera; break;
    default: return false;
    }
    SetCamera(next);
    return true;
}

void ViewWindow::keyPressEvent(QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    if (ctrl && e->key() == Qt::Key_S) return SaveWithDialog();
    if (ctrl && e->key() == Qt::Key_O) return OpenWithDialog();
    if (ctrl && (e->key() == Qt::Key_Q || e->key() == Qt::Key_W)) {
        window()->close();
        return;
    }
    switch (e->key()) {
    case Qt::Key_C: return PrintCommand();
    case Qt::Key_O: m_overlay = !m_overlay, update(); return;
    case Qt::Key_F1:
    case Qt::Key_Question: m_help = !m_help, update(); return;
    case Qt::Key_Escape: m_help = false, update(); return;
    default: break;
    }
    if (!MoveByKey(e->key(), e->modifiers())) QWidget::keyPressEvent(e);
}

void ViewWindow::mousePressEvent(QMouseEvent* e) {
    if (m_dragButton != Qt::NoButton) return;
    m_dragButton = e->button();
    m_dragFrom = e->position();
}

void ViewWindow::mouseMoveEvent(QMouseEvent* e) {
    if (m_dragButton == Qt::NoButton) return;
    const QPointF d = e->position() - m_dragFrom;
    m_dragFrom = e->position();
    if (m_dragButton == Qt::LeftButton) {
        // The room turns with the pointer, as if held.
        SetCamera(Orbit(m_camera, d.x() * kOrbitPerPixel, d.y() * kOrbitPerPixel));
    } else {
        // The look-at point follows the pointer: a window height spans the view's height there.
        const double perPixel = 2 * std::tan(m_camera.fovDegrees * kDegree / 2) / std::max(height(), 1);
        SetCamera(Pan(m_camera, -d.x() * perPixel, d.y() * perPixel));
    }
}

void ViewWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == m_dragButton) m_dragButton = Qt::NoButton;
}

void ViewWindow::wheelEvent(QWheelEvent* e) {
    const double notches = e->angleDelta().y() / 120.0;
    if (notches != 0) SetCamera(Dolly(m_camera, notches * kDollyPerNotch, SceneSize(*m_scene)));
}

}  // namespace lumbox::view
