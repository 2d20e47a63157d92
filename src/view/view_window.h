#pragma once

#include <QElapsedTimer>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <memory>

#include "scene/scene.h"
#include "view/view_camera.h"
#include "view/view_renderer.h"

namespace lumbox::view {

// The live viewer: a scene through a camera the user moves, starting from the
// scene's, rendered on a thread of its own at the window's size in device
// pixels, one sample per pixel while the camera moves, up to the sample limit
// once it is still. The scene must outlive the window unchanged.
class ViewWindow : public QWidget {
    Q_OBJECT
public:
    ViewWindow(const Scene& scene, int sampleLimit, int threads, QWidget* parent = nullptr);
    ~ViewWindow() override;

    const CameraSettings& Camera() const { return m_camera; }
    // Moves the camera: a new generation, the frame in flight cancelled. A
    // camera MakeCamera refuses is left out.
    void SetCamera(const CameraSettings& camera);
    std::uint64_t Generation() const { return m_generation; }
    // The picture's size: the window's in device pixels.
    QSize RenderSize() const;
    const ViewFrame& Shown() const { return m_shown; }
    ViewRenderer& Renderer() { return *m_renderer; }

    // The lumbox-render command line that writes the shown picture.
    QString Command() const;
    // Writes the picture of the last finished pass to path, PNG, PPM or EXR
    // by its extension (PNG without one), through lumbox-render's writer.
    bool SaveTo(const QString& path, QString* reason);

    // The keys and what they do, one line each, as F1 shows them.
    static QString HelpText();
    bool HelpShown() const { return m_help; }
    bool OverlayShown() const { return m_overlay; }

signals:
    // The window holds a newer frame and has asked for it to be painted.
    void frameShown(quint64 generation, int samples);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void RequestFrame();
    void TakeFrame();
    void PrintCommand();
    void SaveWithDialog();
    void Say(const QString& message);
    void PaintHelp(QPainter& painter) const;  // shown over the picture until the next move
    bool MoveByKey(int key, Qt::KeyboardModifiers modifiers);

    const Scene& m_scene;
    CameraSettings m_camera;
    std::uint64_t m_generation = 0;
    QSize m_requestedSize;
    ViewFrame m_shown;
    QPointF m_dragFrom;
    Qt::MouseButton m_dragButton = Qt::NoButton;
    bool m_help = false;
    bool m_overlay = false;
    QString m_message;
    QElapsedTimer m_clock;
    std::deque<qint64> m_frameTimes;  // ms of the frames shown in the last second
    std::unique_ptr<ViewRenderer> m_renderer;  // last: stopped before the rest goes
};

}  // namespace lumbox::view
