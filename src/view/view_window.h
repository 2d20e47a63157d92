#pragma once

#include <QElapsedTimer>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "open/open_scene.h"
#include "scene/scene.h"
#include "view/view_camera.h"
#include "view/view_renderer.h"

namespace lumbox::view {

// The live viewer: a scene through a camera the user moves, starting from the
// scene's, rendered on a thread of its own at the window's size in device
// pixels, one sample per pixel while the camera moves, up to the sample limit
// once it is still. The scene it starts with must outlive the window
// unchanged; a scene file it opens (Open, Ctrl+O, a file dropped on it) is
// loaded on a thread of its own and then replaces it, with the file's camera.
class ViewWindow : public QWidget {
    Q_OBJECT
public:
    ViewWindow(const Scene& scene, int sampleLimit, int threads, QWidget* parent = nullptr);
    ~ViewWindow() override;  // waits for a load in flight

    // Shows scene, loaded from path (its name as the user gave it), in place
    // of the scene shown, through the scene's own camera; the warnings its
    // loader gave are shown, one line each.
    void ShowScene(Scene scene, const QString& path, const std::vector<std::string>& warnings = {});
    // Loads the scene file at path off this thread, then shows it
    // (sceneOpened) or says why not in a message box (openFailed). While it
    // loads the window goes on as it was; a second Open meanwhile replaces
    // the first once that is done.
    void Open(const QString& path);
    // Asks for a scene file through a file dialog, then Open.
    void OpenWithDialog();
    // The scene file shown, absolute; empty for the scene the window started with.
    const QString& SceneFile() const { return m_sceneFile; }
    bool Loading() const { return m_loader.joinable(); }
    // The window's last message, as the corner shows it.
    const QString& Message() const { return m_message; }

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
    // Asks for a file name through a file dialog, then SaveTo.
    void SaveWithDialog();

    // The keys and what they do, one line each, as F1 shows them.
    static QString HelpText();
    bool HelpShown() const { return m_help; }
    bool OverlayShown() const { return m_overlay; }

signals:
    // The window holds a newer frame and has asked for it to be painted.
    void frameShown(quint64 generation, int samples);
    // The scene file at path (absolute) is shown.
    void sceneOpened(const QString& path);
    // A scene file could not be opened: the loader's message, one line.
    void openFailed(const QString& message);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void StartLoad(const QString& path);
    void FinishLoad(const QString& path, OpenedScene& opened);
    void StartRenderer();
    void RequestFrame();
    void TakeFrame();
    void PrintCommand();
    void Say(const QString& message);
    void PaintHelp(QPainter& painter) const;  // shown over the picture until the next move
    bool MoveByKey(int key, Qt::KeyboardModifiers modifiers);

    const Scene* m_scene;
    std::unique_ptr<const Scene> m_opened;  // a scene file's, once one is shown
    QString m_sceneFile;
    int m_sampleLimit, m_threads;
    std::thread m_loader;  // the load in flight
    QString m_nextFile;    // to load once it is done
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
